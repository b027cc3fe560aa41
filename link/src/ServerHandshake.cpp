#include "varelo/link/ServerHandshake.h"

#include <utility>

#include "varelo/link/Crypto.h"
#include "varelo/link/LinkLabels.h"

namespace varelo {
namespace {

using M = HandshakeMessage;

Bytes bytesOf(ByteView view) {
    return Bytes(view.begin(), view.end());
}

ServerHandshake::Nonce freshNonce() {
    ServerHandshake::Nonce nonce;
    fillRandom(nonce);
    return nonce;
}

}  // namespace

ServerHandshake::ServerHandshake(std::string hostID, std::string hostName)
    : ServerHandshake(std::move(hostID), std::move(hostName), KeyPair::generate(), freshNonce()) {}

ServerHandshake::ServerHandshake(std::string hostID, std::string hostName, KeyPair key,
                                 const Nonce& nonce)
    : hostID_(std::move(hostID)),
      hostName_(std::move(hostName)),
      key_(std::move(key)),
      nonce_(nonce) {}

Result<ServerHandshake::Events, HandshakeFailure> ServerHandshake::handle(
    const HandshakeMessage& message) {
    // While the host looks up or stores a secret, the phone waits for its
    // answer and has nothing to say.
    if (isFinished_ || awaitingSecret_ || awaitingSave_) {
        return fail(HandshakeError::unexpectedMessage);
    }
    if (const auto* hello = message.as<ClientHello>()) {
        return onClientHello(*hello);
    }
    if (const auto* finish = message.as<M::ClientFinish>()) {
        return onClientFinish(*finish);
    }
    if (const auto* pairNonce = message.as<M::PairNonce>()) {
        return onPairNonce(*pairNonce);
    }
    if (const auto* confirm = message.as<M::PairConfirm>()) {
        return onPairConfirm(*confirm);
    }
    // serverHello, pairCommit, pairReveal, pairAccepted and reject are the
    // host's own messages.
    return fail(HandshakeError::unexpectedMessage);
}

Result<ServerHandshake::Events, HandshakeFailure> ServerHandshake::onClientHello(
    const ClientHello& hello) {
    if (hello_) {
        return fail(HandshakeError::unexpectedMessage);
    }
    hello_ = hello;
    // The version is judged first: a phone of another version may send a
    // key this one cannot read, and deserves to learn why it is refused.
    if (hello.version != linkProtocolVersion) {
        return refuse(RejectReason::versionMismatch);
    }
    if (const auto key = readPublicKey(hello.key); !key.ok()) {
        return fail(key.error());
    }
    const Bytes ourKey = hostKey();
    transcript_ = transcriptHash(hello.deviceID, hostID_, hello.key, ourKey, hello.nonce, nonce_);

    if (hello.mode == ClientHello::Mode::resume) {
        awaitingSecret_ = true;
        return Events{LookUpSecret{hello.deviceID}};
    }
    const Digest commitment = commitmentHash(nonce_, ourKey, hello.key);
    return Events{Send{M{M::PairCommit{hostID_, hostName_, ourKey, bytesOf(commitment)}}}};
}

ServerHandshake::Events ServerHandshake::secretFound(std::optional<SecretKey> secret) {
    if (!std::exchange(awaitingSecret_, false) || isFinished_) {
        return {};
    }
    if (!secret) {
        return refuse(RejectReason::unknownDevice);
    }
    resumeSecret_ = std::move(secret);
    const Digest serverProof = proof(labels::serverResumeProof, *resumeSecret_, transcript_);
    return Events{Send{M{M::ServerHello{hostID_, hostName_, hostKey(), bytesOf(nonce_),
                                        bytesOf(serverProof)}}}};
}

Result<ServerHandshake::Events, HandshakeFailure> ServerHandshake::onClientFinish(
    const HandshakeMessage::ClientFinish& finish) {
    if (!hello_ || hello_->mode != ClientHello::Mode::resume || !resumeSecret_) {
        return fail(HandshakeError::unexpectedMessage);
    }
    if (!verifyProof(finish.proof, labels::clientResumeProof, *resumeSecret_, transcript_)) {
        return fail(HandshakeError::badProof);
    }
    const SecretKey shared = VARELO_TRY(key_.agree(hello_->key));
    const ByteView salt = resumeSecret_->bytes();
    const SecretKey phoneToHost = deriveKey(labels::phoneToHostKey, shared, salt, transcript_);
    const SecretKey hostToPhone = deriveKey(labels::hostToPhoneKey, shared, salt, transcript_);
    isFinished_ = true;
    // Nothing answers a good finish: the host's next frame is already sealed.
    return Events{Established{std::make_shared<SecureChannel>(hostToPhone, phoneToHost),
                              hello_->deviceID, hello_->deviceName}};
}

Result<ServerHandshake::Events, HandshakeFailure> ServerHandshake::onPairNonce(
    const HandshakeMessage::PairNonce& pairNonce) {
    if (!hello_ || hello_->mode != ClientHello::Mode::pair || sentReveal_) {
        return fail(HandshakeError::unexpectedMessage);
    }
    sentReveal_ = true;
    const SecretKey shared = VARELO_TRY(key_.agree(hello_->key));
    pairingSecret_ =
        derivePairingSecret(shared, pairNonce.nonce, nonce_, hello_->deviceID, hostID_);
    // The phone's pairing nonce replaces the hello's from here on.
    const Bytes ourKey = hostKey();
    transcript_ =
        transcriptHash(hello_->deviceID, hostID_, hello_->key, ourKey, pairNonce.nonce, nonce_);
    std::string code = pairingCode(hello_->key, ourKey, pairNonce.nonce, nonce_);
    return Events{Send{M{M::PairReveal{bytesOf(nonce_)}}},
                  ApprovePairing{hello_->deviceID, hello_->deviceName, std::move(code)}};
}

Result<ServerHandshake::Events, HandshakeFailure> ServerHandshake::onPairConfirm(
    const HandshakeMessage::PairConfirm& confirm) {
    if (!pairingSecret_ || phoneConfirmed_) {
        return fail(HandshakeError::unexpectedMessage);
    }
    if (!verifyProof(confirm.proof, labels::phonePairingConfirmation, *pairingSecret_,
                     transcript_)) {
        return fail(HandshakeError::badProof);
    }
    phoneConfirmed_ = true;
    return finishPairingIfReady();
}

ServerHandshake::Events ServerHandshake::approve(PairingAnswer answer) {
    if (isFinished_ || !pairingSecret_ || userApproved_) {
        return {};
    }
    if (answer == PairingAnswer::deny) {
        return refuse(RejectReason::denied);
    }
    userApproved_ = true;
    return finishPairingIfReady();
}

// The phone's confirmation and the user's approval may come in either
// order; whichever completes the pair has the secret stored. The phone
// hears of its acceptance only once the host will remember it.
ServerHandshake::Events ServerHandshake::finishPairingIfReady() {
    if (!phoneConfirmed_ || !userApproved_ || !pairingSecret_ || !hello_ || awaitingSave_) {
        return {};
    }
    awaitingSave_ = true;
    return Events{SavePairing{hello_->deviceID, hello_->deviceName, *pairingSecret_}};
}

ServerHandshake::Events ServerHandshake::pairingSaved() {
    if (!std::exchange(awaitingSave_, false) || isFinished_ || !pairingSecret_ || !hello_) {
        return {};
    }
    isFinished_ = true;
    const Digest acceptance = proof(labels::hostPairingAcceptance, *pairingSecret_, transcript_);
    return Events{Send{M{M::PairAccepted{bytesOf(acceptance)}}},
                  Paired{hello_->deviceID, hello_->deviceName}, Finish{}};
}

ServerHandshake::Events ServerHandshake::refuse(RejectReason reason) {
    isFinished_ = true;
    return Events{Send{M{M::Reject{reason}}}, Finish{}};
}

Bytes ServerHandshake::hostKey() const {
    return bytesOf(key_.publicKey());
}

}  // namespace varelo
