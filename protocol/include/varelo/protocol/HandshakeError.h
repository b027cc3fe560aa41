#pragma once

// Why a handshake failed. Never sent on the wire; the usual reaction to any of
// them is to close that one connection.

#include "varelo/protocol/Enumeration.h"

namespace varelo {

enum class HandshakeError {
    unexpectedMessage,  // a message arrived that the current state does not allow
    badProof,           // a received proof did not verify
    badCommitment,      // the host's reveal does not match its commitment (phone side)
    wrongHost,          // the host is not the one the phone paired with (phone side)
};

template <>
struct EnumerationTraits<HandshakeError> {
    static constexpr std::array<std::string_view, 4> names{"unexpectedMessage", "badProof",
                                                           "badCommitment", "wrongHost"};
};

}  // namespace varelo
