#pragma once

// Why one side of the handshake gave up: a protocol failure (a message out of
// place, a proof, commitment or host identity that does not check out) or a
// cryptographic one (an unusable key, a host that fails to authenticate).
// Either way the connection ends.

#include <string_view>
#include <variant>

#include "varelo/link/CryptoError.h"
#include "varelo/protocol/HandshakeError.h"

namespace varelo {

using HandshakeFailure = std::variant<HandshakeError, CryptoError>;

// The case's name, for logs.
[[nodiscard]] std::string_view toString(const HandshakeFailure& failure);

}  // namespace varelo
