#pragma once

// Shared pieces of the handshake tests: both sides built from the known
// answers' fixed inputs, messages read from and written to their JSON, and
// one-line summaries of event lists for tables of cases.

#include <map>
#include <optional>
#include <string>

#include "link/ProtocolVectors.h"
#include "varelo/link/ClientHandshake.h"
#include "varelo/link/ServerHandshake.h"
#include "varelo/protocol/HandshakeMessage.h"

namespace varelo::test {

// A pairing store that answers the handshake at once: a lookup from its
// secrets, a save into them. settle() carries out the store's events and
// puts the answers' events in their place.
struct InstantStore {
    std::map<std::string, SecretKey> secrets;
    // The last save, as asked.
    std::optional<ServerHandshake::SavePairing> saved;

    ServerHandshake::Events settle(ServerHandshake& handshake, ServerHandshake::Events events);
    Result<ServerHandshake::Events, HandshakeFailure> settle(
        ServerHandshake& handshake, Result<ServerHandshake::Events, HandshakeFailure> events);
};

// A host's handshake with such a store beside it.
struct InstantHost {
    ServerHandshake handshake;
    InstantStore store;

    Result<ServerHandshake::Events, HandshakeFailure> handle(const HandshakeMessage& message) {
        return store.settle(handshake, handshake.handle(message));
    }
    ServerHandshake::Events approve(PairingAnswer answer) {
        return store.settle(handshake, handshake.approve(answer));
    }
    bool isFinished() const { return handshake.isFinished(); }
};

// The host of the known answers: its key, nonce and identity; it knows the
// vectors' device with the vectors' secret.
ServerHandshake knownHandshake(const ProtocolVectors& v);
InstantHost knownServer(const ProtocolVectors& v);
// The phone of the known answers.
ClientHandshake::Randomness knownPhoneRandomness(const ProtocolVectors& v);
ClientHandshake::Identity knownPhoneIdentity(const ProtocolVectors& v);

HandshakeMessage readMessage(const std::string& json);

// The channel of the vectors' session, seen from one side ("phoneToMac" is
// what the phone sends, "macToPhone" what the host sends): it seals its
// plaintext as the first known record of its direction and opens the other
// direction's first record to that direction's plaintext.
void expectKnownRecords(SecureChannel& channel, const ProtocolVectors& v, const std::string& sent,
                        const std::string& received);
std::string writeMessage(const HandshakeMessage& message);

// "send serverHello", "send reject(denied), finish", "approvePairing(123456)",
// "lookUpSecret", "savePairing",
// "error badProof", ... ("" for no events).
std::string summary(const ServerHandshake::Events& events);
std::string summary(const ClientHandshake::Events& events);
template <typename Events>
std::string summary(const Result<Events, HandshakeFailure>& result) {
    return result.ok() ? summary(result.value()) : "error " + std::string(toString(result.error()));
}

}  // namespace varelo::test
