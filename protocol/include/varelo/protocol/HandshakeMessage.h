#pragma once

// The messages phone and host exchange, one per plain frame, before the secure
// channel exists. Which side sends which, and when, is the handshake's
// business; this is only their shape.

#include <array>
#include <string>
#include <string_view>
#include <variant>

#include "varelo/protocol/Bytes.h"
#include "varelo/protocol/ClientHello.h"
#include "varelo/protocol/RejectReason.h"

namespace varelo {

struct HandshakeMessage {
    // clientHello (phone): the ClientHello record itself.

    // Host, resuming: its identity, its public key, its nonce and its proof.
    struct ServerHello {
        std::string hostID;
        std::string hostName;
        Bytes key;
        Bytes nonce;
        Bytes proof;
        bool operator==(const ServerHello&) const = default;
    };
    // Phone, resuming: its proof.
    struct ClientFinish {
        Bytes proof;
        bool operator==(const ClientFinish&) const = default;
    };
    // Host, pairing: its identity, its public key and its commitment to its nonce.
    struct PairCommit {
        std::string hostID;
        std::string hostName;
        Bytes key;
        Bytes commitment;
        bool operator==(const PairCommit&) const = default;
    };
    // Phone, pairing: the phone's pairing nonce.
    struct PairNonce {
        Bytes nonce;
        bool operator==(const PairNonce&) const = default;
    };
    // Host, pairing: the nonce it committed to.
    struct PairReveal {
        Bytes nonce;
        bool operator==(const PairReveal&) const = default;
    };
    // Phone, pairing: its confirmation proof.
    struct PairConfirm {
        Bytes proof;
        bool operator==(const PairConfirm&) const = default;
    };
    // Host, pairing: its acceptance proof.
    struct PairAccepted {
        Bytes proof;
        bool operator==(const PairAccepted&) const = default;
    };
    // Host: the phone is turned away.
    struct Reject {
        RejectReason reason = RejectReason::denied;
        bool operator==(const Reject&) const = default;
    };

    using Case = std::variant<ClientHello, ServerHello, ClientFinish, PairCommit, PairNonce,
                              PairReveal, PairConfirm, PairAccepted, Reject>;
    // The wire name of each case, in the order of Case.
    static constexpr std::array<std::string_view, 9> caseNames{
        "clientHello", "serverHello", "clientFinish", "pairCommit", "pairNonce",
        "pairReveal",  "pairConfirm", "pairAccepted", "reject"};

    Case value;

    [[nodiscard]] std::string_view caseName() const { return caseNames[value.index()]; }
    // The payload if this is that case, else null.
    template <typename T>
    [[nodiscard]] const T* as() const {
        return std::get_if<T>(&value);
    }
    bool operator==(const HandshakeMessage&) const = default;
};

static_assert(std::variant_size_v<HandshakeMessage::Case> == HandshakeMessage::caseNames.size());

}  // namespace varelo
