#pragma once

// The link's shared constants: the handshake version, and the ten fixed
// ASCII labels mixed into the link's digests, proofs and key derivations.
// Every peer (the host, varelo-remote, any phone application) must use
// exactly these byte strings: changing one breaks every paired device. Their
// lengths are part of the protocol and checked below.

#include <cstdint>
#include <string_view>

namespace varelo {

// The handshake version this side speaks; a hello with any other is refused.
inline constexpr std::int64_t linkProtocolVersion = 1;

}  // namespace varelo

namespace varelo::labels {

// First part of transcriptHash.
inline constexpr std::string_view transcript = "VRL-TRAN";
// First part of commitmentHash.
inline constexpr std::string_view commitment = "VRL-COMMIT-1";
// First part of the pairing code's digest.
inline constexpr std::string_view code = "VRL-CODE-1";
// The host's proof in serverHello.
inline constexpr std::string_view serverResumeProof = "VRL-SRV-PRF1";
// The phone's proof in clientFinish.
inline constexpr std::string_view clientResumeProof = "VRL-CLI-PRF1";
// Derivation of the key that seals what the phone sends.
inline constexpr std::string_view phoneToHostKey = "VRL-P2M-K";
// Derivation of the key that seals what the host sends.
inline constexpr std::string_view hostToPhoneKey = "VRL-M2P-K";
// Start of the information text of the pairing-secret derivation.
inline constexpr std::string_view pairingInfoPrefix = "VRL-PAIRING-INFO:";
// The phone's proof in pairConfirm.
inline constexpr std::string_view phonePairingConfirmation = "VRL-PAIR-CONFIRM";
// The host's proof in pairAccepted.
inline constexpr std::string_view hostPairingAcceptance = "VRL-ACCEPTANCE";

static_assert(transcript.size() == 8);
static_assert(commitment.size() == 12);
static_assert(code.size() == 10);
static_assert(serverResumeProof.size() == 12);
static_assert(clientResumeProof.size() == 12);
static_assert(phoneToHostKey.size() == 9);
static_assert(hostToPhoneKey.size() == 9);
static_assert(pairingInfoPrefix.size() == 17);
static_assert(phonePairingConfirmation.size() == 16);
static_assert(hostPairingAcceptance.size() == 14);

}  // namespace varelo::labels
