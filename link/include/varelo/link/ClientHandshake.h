#pragma once

// The phone's side of the handshake, as a pure state machine mirroring
// ServerHandshake: start() gives the hello, handle() consumes each message
// of the host, confirm() takes the phone's user's answer to the code; each
// returns the events the caller carries out in order. It drives
// varelo-remote and the link's tests.
//
// Resume: checks the host's proof with the stored secret, answers with its
// own and derives the channel keys the other way round from the host.
// Pair: keeps the host's commitment, checks it against the revealed nonce,
// derives the pairing secret and the code, sends its confirmation once its
// user agrees, and checks the host's acceptance before keeping the secret.
// A host answer that does not check out fails the handshake; a reject is
// reported as an event.

#include <array>
#include <memory>
#include <optional>
#include <string>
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

class ClientHandshake {
public:
    using Nonce = std::array<std::uint8_t, 32>;

    struct Identity {
        std::string deviceID;
        std::string deviceName;
    };
    // The fresh values the phone brings: its X25519 key, the hello's nonce
    // and the pairing nonce it reveals after the host's commitment.
    struct Randomness {
        KeyPair key;
        Nonce helloNonce;
        Nonce pairingNonce;
        [[nodiscard]] static Randomness fresh();
    };

    // Write this message to the host as a plain frame.
    struct Send {
        HandshakeMessage message;
    };
    // Show the code; ask the phone's user whether the host shows the same.
    struct ConfirmCode {
        std::string hostID;
        std::string hostName;
        std::string code;
    };
    // Switch the connection to sealed application messages.
    struct Established {
        std::shared_ptr<SecureChannel> channel;
        std::string hostID;
        std::string hostName;
    };
    // Keep this host's new secret; reconnect and resume with it.
    struct Paired {
        std::string hostID;
        std::string hostName;
        SecretKey secret;
    };
    // The host turned the phone away.
    struct Rejected {
        RejectReason reason;
    };
    // Close the connection.
    struct Finish {};

    using Event = std::variant<Send, ConfirmCode, Established, Paired, Rejected, Finish>;
    using Events = std::vector<Event>;

    // Resume with the secret kept for the host named hostID; a host that
    // answers with another identity fails with wrongHost.
    [[nodiscard]] static ClientHandshake resume(Identity identity, std::string hostID,
                                                const SecretKey& secret,
                                                Randomness randomness = Randomness::fresh());
    // Pair with a host; if its identity is known (from its advertisement),
    // a host that answers with another fails with wrongHost.
    [[nodiscard]] static ClientHandshake pair(Identity identity,
                                              std::optional<std::string> expectedHostID,
                                              Randomness randomness = Randomness::fresh());

    // The hello; nothing once sent.
    [[nodiscard]] Events start();
    [[nodiscard]] Result<Events, HandshakeFailure> handle(const HandshakeMessage& message);
    // The phone's user's answer to the code; dropped unless a code is shown.
    [[nodiscard]] Events confirm(PairingAnswer answer);

    [[nodiscard]] bool isFinished() const { return stage_ == Stage::finished; }

private:
    enum class Stage {
        hello,
        awaitingServerHello,
        awaitingCommit,
        awaitingReveal,
        awaitingUser,
        awaitingAcceptance,
        finished,
    };

    ClientHandshake(Identity identity, ClientHello::Mode mode, std::optional<std::string> hostID,
                    std::optional<SecretKey> secret, Randomness randomness);

    Result<Events, HandshakeFailure> onServerHello(const HandshakeMessage::ServerHello& hello);
    Result<Events, HandshakeFailure> onPairCommit(const HandshakeMessage::PairCommit& commit);
    Result<Events, HandshakeFailure> onPairReveal(const HandshakeMessage::PairReveal& reveal);
    Result<Events, HandshakeFailure> onPairAccepted(const HandshakeMessage::PairAccepted& accepted);
    Bytes phoneKey() const;

    const Identity identity_;
    const ClientHello::Mode mode_;
    const std::optional<std::string> expectedHostID_;
    const std::optional<SecretKey> resumeSecret_;
    const Randomness randomness_;

    Stage stage_ = Stage::hello;
    std::string hostID_;
    std::string hostName_;
    PublicKey hostKey_{};
    Bytes commitment_;
    Digest transcript_{};
    std::optional<SecretKey> pairingSecret_;
};

}  // namespace varelo
