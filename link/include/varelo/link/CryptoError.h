#pragma once

// Failures of the link's cryptography, returned as values.

#include <string_view>

namespace varelo {

enum class CryptoError {
    // A public key received from the peer cannot be used: not 32 bytes, or a
    // low-order point that would make the shared secret all zeros.
    invalidKey,
    // The host's answers do not verify; raised on the phone's side only.
    authenticationFailed,
    // A record cannot be opened.
    decryptionFailed,
};

[[nodiscard]] std::string_view toString(CryptoError error);

}  // namespace varelo
