#include "varelo/link/CryptoError.h"

namespace varelo {

std::string_view toString(CryptoError error) {
    switch (error) {
        case CryptoError::invalidKey:
            return "invalidKey";
        case CryptoError::authenticationFailed:
            return "authenticationFailed";
        case CryptoError::decryptionFailed:
            return "decryptionFailed";
    }
    return "unknown";
}

}  // namespace varelo
