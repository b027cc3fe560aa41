#include "varelo/link/ClientHandshake.h"

#include <algorithm>
#include <utility>

#include "varelo/link/Crypto.h"
#include "varelo/link/LinkLabels.h"

namespace varelo {
namespace {

using M = HandshakeMessage;

Bytes bytesOf(ByteView view) {
    return Bytes(view.begin(), view.end());
}

ClientHandshake::Nonce freshNonce() {
    ClientHandshake::Nonce nonce;
    fillRandom(nonce);
    return nonce;
}

}  // namespace

ClientHandshake::Randomness ClientHandshake::Randomness::fresh() {
    return {KeyPair::generate(), freshNonce(), freshNonce()};
}

ClientHandshake ClientHandshake::resume(Identity identity, std::string hostID,
                                        const SecretKey& secret, Randomness randomness) {
    return ClientHandshake(std::move(identity), ClientHello::Mode::resume, std::move(hostID),
                           secret, std::move(randomness));
}

ClientHandshake ClientHandshake::pair(Identity identity, std::optional<std::string> expectedHostID,
                                      Randomness randomness) {
    return ClientHandshake(std::move(identity), ClientHello::Mode::pair, std::move(expectedHostID),
                           std::nullopt, std::move(randomness));
}

ClientHandshake::ClientHandshake(Identity identity, ClientHello::Mode mode,
                                 std::optional<std::string> hostID, std::optional<SecretKey> secret,
                                 Randomness randomness)
    : identity_(std::move(identity)),
      mode_(mode),
      expectedHostID_(std::move(hostID)),
      resumeSecret_(std::move(secret)),
      randomness_(std::move(randomness)) {}

ClientHandshake::Events ClientHandshake::start() {
    if (stage_ != Stage::hello) {
        return {};
    }
    stage_ =
        mode_ == ClientHello::Mode::resume ? Stage::awaitingServerHello : Stage::awaitingCommit;
    return Events{
        Send{M{ClientHello{linkProtocolVersion, mode_, identity_.deviceID, identity_.deviceName,
                           phoneKey(), bytesOf(randomness_.helloNonce)}}}};
}

Result<ClientHandshake::Events, HandshakeFailure> ClientHandshake::handle(
    const HandshakeMessage& message) {
    if (stage_ == Stage::hello || stage_ == Stage::finished) {
        return fail(HandshakeError::unexpectedMessage);
    }
    // The host may turn the phone away at any step.
    if (const auto* reject = message.as<M::Reject>()) {
        stage_ = Stage::finished;
        return Events{Rejected{reject->reason}, Finish{}};
    }
    if (const auto* hello = message.as<M::ServerHello>();
        hello && stage_ == Stage::awaitingServerHello) {
        return onServerHello(*hello);
    }
    if (const auto* commit = message.as<M::PairCommit>();
        commit && stage_ == Stage::awaitingCommit) {
        return onPairCommit(*commit);
    }
    if (const auto* reveal = message.as<M::PairReveal>();
        reveal && stage_ == Stage::awaitingReveal) {
        return onPairReveal(*reveal);
    }
    if (const auto* accepted = message.as<M::PairAccepted>();
        accepted && stage_ == Stage::awaitingAcceptance) {
        return onPairAccepted(*accepted);
    }
    return fail(HandshakeError::unexpectedMessage);
}

Result<ClientHandshake::Events, HandshakeFailure> ClientHandshake::onServerHello(
    const HandshakeMessage::ServerHello& hello) {
    if (hello.hostID != expectedHostID_) {
        return fail(HandshakeError::wrongHost);
    }
    if (const auto key = readPublicKey(hello.key); !key.ok()) {
        return fail(key.error());
    }
    const Bytes ourKey = phoneKey();
    transcript_ = transcriptHash(identity_.deviceID, hello.hostID, ourKey, hello.key,
                                 randomness_.helloNonce, hello.nonce);
    // Only a host that holds our secret can make this proof.
    if (!verifyProof(hello.proof, labels::serverResumeProof, *resumeSecret_, transcript_)) {
        return fail(CryptoError::authenticationFailed);
    }
    const SecretKey shared = VARELO_TRY(randomness_.key.agree(hello.key));
    const ByteView salt = resumeSecret_->bytes();
    const SecretKey phoneToHost = deriveKey(labels::phoneToHostKey, shared, salt, transcript_);
    const SecretKey hostToPhone = deriveKey(labels::hostToPhoneKey, shared, salt, transcript_);
    stage_ = Stage::finished;
    const Digest clientProof = proof(labels::clientResumeProof, *resumeSecret_, transcript_);
    return Events{Send{M{M::ClientFinish{bytesOf(clientProof)}}},
                  Established{std::make_shared<SecureChannel>(phoneToHost, hostToPhone),
                              hello.hostID, hello.hostName}};
}

Result<ClientHandshake::Events, HandshakeFailure> ClientHandshake::onPairCommit(
    const HandshakeMessage::PairCommit& commit) {
    if (expectedHostID_ && commit.hostID != *expectedHostID_) {
        return fail(HandshakeError::wrongHost);
    }
    const PublicKey key = VARELO_TRY(readPublicKey(commit.key));
    hostID_ = commit.hostID;
    hostName_ = commit.hostName;
    hostKey_ = key;
    commitment_ = commit.commitment;
    stage_ = Stage::awaitingReveal;
    return Events{Send{M{M::PairNonce{bytesOf(randomness_.pairingNonce)}}}};
}

Result<ClientHandshake::Events, HandshakeFailure> ClientHandshake::onPairReveal(
    const HandshakeMessage::PairReveal& reveal) {
    // The host committed to its nonce before it saw ours, so it could not
    // choose one that steers the code.
    const Bytes ourKey = phoneKey();
    const Digest expected = commitmentHash(reveal.nonce, hostKey_, ourKey);
    if (!std::equal(expected.begin(), expected.end(), commitment_.begin(), commitment_.end())) {
        return fail(HandshakeError::badCommitment);
    }
    const SecretKey shared = VARELO_TRY(randomness_.key.agree(hostKey_));
    const ByteView pairingNonce = randomness_.pairingNonce;
    pairingSecret_ =
        derivePairingSecret(shared, pairingNonce, reveal.nonce, identity_.deviceID, hostID_);
    transcript_ =
        transcriptHash(identity_.deviceID, hostID_, ourKey, hostKey_, pairingNonce, reveal.nonce);
    stage_ = Stage::awaitingUser;
    return Events{
        ConfirmCode{hostID_, hostName_, pairingCode(ourKey, hostKey_, pairingNonce, reveal.nonce)}};
}

ClientHandshake::Events ClientHandshake::confirm(PairingAnswer answer) {
    if (stage_ != Stage::awaitingUser) {
        return {};
    }
    if (answer == PairingAnswer::deny) {
        stage_ = Stage::finished;
        return Events{Finish{}};
    }
    stage_ = Stage::awaitingAcceptance;
    const Digest confirmation =
        proof(labels::phonePairingConfirmation, *pairingSecret_, transcript_);
    return Events{Send{M{M::PairConfirm{bytesOf(confirmation)}}}};
}

Result<ClientHandshake::Events, HandshakeFailure> ClientHandshake::onPairAccepted(
    const HandshakeMessage::PairAccepted& accepted) {
    if (!verifyProof(accepted.proof, labels::hostPairingAcceptance, *pairingSecret_, transcript_)) {
        return fail(HandshakeError::badProof);
    }
    stage_ = Stage::finished;
    return Events{Paired{hostID_, hostName_, *pairingSecret_}, Finish{}};
}

Bytes ClientHandshake::phoneKey() const {
    return bytesOf(randomness_.key.publicKey());
}

}  // namespace varelo
