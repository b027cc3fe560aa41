#pragma once

// The host's side of the handshake for one connection, as a pure state
// machine: it consumes the phone's messages and its user's pairing answer and
// returns the events its session carries out in order. It knows nothing of
// sockets, threads, timers or the keychain: where it needs a stored secret,
// or needs the new one stored, it says so with an event and waits for the
// session to come back with the answer. Not thread-safe: the session calls
// it on its server's queue only.
//
// Resume (the phone holds a secret shared with this host):
//   phone -> clientHello(resume, key, nonce)
//            the host looks the device's secret up (lookUpSecret, secretFound)
//   host  -> serverHello(hostID, hostName, key, nonce, proof)   server proof
//   phone -> clientFinish(proof)                              client proof
//   both derive the two channel keys; every later frame is a sealed record.
//
// Pair (first time):
//   phone -> clientHello(pair, key, nonce)
//   host  -> pairCommit(hostID, hostName, key, commitment to its nonce)
//   phone -> pairNonce(n)
//   host  -> pairReveal(nonce); both show the same six-digit code
//   phone -> pairConfirm(proof)      once the phone's user confirmed
//            once the host's user approved too, the host stores the new
//            secret (savePairing, pairingSaved), and only then
//   host  -> pairAccepted(proof)
//   and closes; the phone resumes with the secret.
//
// Any step may end with host -> reject(reason) and closing.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "varelo/base/Result.h"
#include "varelo/link/Bytes.h"
#include "varelo/link/HandshakeFailure.h"
#include "varelo/link/KeyPair.h"
#include "varelo/link/PairingAnswer.h"
#include "varelo/link/SecretKey.h"
#include "varelo/link/SecureChannel.h"
#include "varelo/protocol/HandshakeMessage.h"

namespace varelo {

class ServerHandshake {
public:
    using Nonce = std::array<std::uint8_t, 32>;

    // Write this message to the phone as a plain frame.
    struct Send {
        HandshakeMessage message;
    };
    // Ask the host's user to compare the code and approve the phone.
    struct ApprovePairing {
        std::string deviceID;
        std::string deviceName;
        std::string code;
    };
    // Find the device's stored secret and answer with secretFound().
    struct LookUpSecret {
        std::string deviceID;
    };
    // Store the newly paired device and its secret durably, then answer
    // with pairingSaved(). Nothing has been sent to the phone yet.
    struct SavePairing {
        std::string deviceID;
        std::string deviceName;
        SecretKey secret;
    };
    // The pairing is stored and the phone told so.
    struct Paired {
        std::string deviceID;
        std::string deviceName;
    };
    // Switch the connection to sealed application messages.
    struct Established {
        std::shared_ptr<SecureChannel> channel;
        std::string deviceID;
        std::string deviceName;
    };
    // Close the connection shortly, once the last message has gone out.
    struct Finish {};

    using Event = std::variant<Send, LookUpSecret, ApprovePairing, SavePairing, Paired,
                               Established, Finish>;
    using Events = std::vector<Event>;

    // A fresh X25519 key and nonce for this connection.
    ServerHandshake(std::string hostID, std::string hostName);
    // Given ones, so that tests can reproduce known answers.
    ServerHandshake(std::string hostID, std::string hostName, KeyPair key, const Nonce& nonce);

    // One received message. A failure leaves the handshake as it was at the
    // failing step; the session then ends the connection.
    [[nodiscard]] Result<Events, HandshakeFailure> handle(const HandshakeMessage& message);
    // The host's user's answer to the pairing; dropped when no pairing has
    // reached its code, when it was already given, or after the end.
    [[nodiscard]] Events approve(PairingAnswer answer);
    // The answer to lookUpSecret: the device's secret, or none for a device
    // this host does not know. Dropped unless a lookup is outstanding.
    [[nodiscard]] Events secretFound(std::optional<SecretKey> secret);
    // The answer to savePairing, once the pairing is stored. Dropped unless
    // a save is outstanding. A save that failed is not answered: the session
    // ends the connection.
    [[nodiscard]] Events pairingSaved();

    [[nodiscard]] bool isFinished() const { return isFinished_; }

private:
    Result<Events, HandshakeFailure> onClientHello(const ClientHello& hello);
    Result<Events, HandshakeFailure> onClientFinish(const HandshakeMessage::ClientFinish& finish);
    Result<Events, HandshakeFailure> onPairNonce(const HandshakeMessage::PairNonce& pairNonce);
    Result<Events, HandshakeFailure> onPairConfirm(const HandshakeMessage::PairConfirm& confirm);
    Events finishPairingIfReady();
    Events refuse(RejectReason reason);
    Bytes hostKey() const;

    const std::string hostID_;
    const std::string hostName_;
    const KeyPair key_;
    const Nonce nonce_;

    std::optional<ClientHello> hello_;
    bool awaitingSecret_ = false;
    std::optional<SecretKey> resumeSecret_;
    Digest transcript_{};
    bool sentReveal_ = false;
    std::optional<SecretKey> pairingSecret_;
    bool phoneConfirmed_ = false;
    bool userApproved_ = false;
    bool awaitingSave_ = false;
    bool isFinished_ = false;
};

}  // namespace varelo
