#include "varelo/link/HandshakeFailure.h"

namespace varelo {

std::string_view toString(const HandshakeFailure& failure) {
    if (const auto* error = std::get_if<HandshakeError>(&failure)) {
        return caseName(*error);
    }
    return toString(std::get<CryptoError>(failure));
}

}  // namespace varelo
