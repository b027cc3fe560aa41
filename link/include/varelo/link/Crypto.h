#pragma once

// The link's stateless cryptographic helpers: secure random bytes, the
// length-prefixed SHA-256 digest and the digests built on it, the six-digit
// pairing code, HMAC-SHA-256 proofs and HKDF-SHA-256 key derivation.
// Every text enters a computation as its UTF-8 bytes, with no terminator and
// no length prefix unless hashParts adds one. All of them may run anywhere.

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "varelo/link/Bytes.h"
#include "varelo/link/SecretKey.h"
#include "varelo/link/SecureBytes.h"

namespace varelo {

// Bytes from the operating system's secure generator. There is no fallback
// source: if the generator fails, the process stops.
[[nodiscard]] Bytes randomBytes(std::size_t count);
void fillRandom(std::span<std::uint8_t> out);
// A new random (version 4) UUID, upper case: the identity of hosts, peers
// and pairing requests.
[[nodiscard]] std::string randomUuid();

// SHA-256 over each part's length (unsigned 32-bit big-endian) followed by
// its bytes. No part may reach 2^32 bytes (frames are far smaller); one
// that does is a programmer error and stops the process.
[[nodiscard]] Digest hashParts(std::span<const ByteView> parts);
[[nodiscard]] inline Digest hashParts(std::initializer_list<ByteView> parts) {
    return hashParts(std::span<const ByteView>(parts.begin(), parts.size()));
}

// The digest both sides prove their knowledge of a secret over.
[[nodiscard]] Digest transcriptHash(std::string_view deviceID, std::string_view hostID,
                                    ByteView phoneKey, ByteView hostKey, ByteView phoneNonce,
                                    ByteView hostNonce);

// The host's commitment to its nonce before the phone reveals its own.
[[nodiscard]] Digest commitmentHash(ByteView hostNonce, ByteView hostKey, ByteView phoneKey);

// The digest the six-digit pairing code is read from.
[[nodiscard]] Digest pairingCodeDigest(ByteView phoneKey, ByteView hostKey, ByteView phoneNonce,
                                       ByteView hostNonce);
// The first four digest bytes, big-endian, modulo 1,000,000, as six digits.
[[nodiscard]] std::string pairingCodeFromDigest(const Digest& digest);
[[nodiscard]] std::string pairingCode(ByteView phoneKey, ByteView hostKey, ByteView phoneNonce,
                                      ByteView hostNonce);

// HMAC-SHA-256 under the key over the label followed by the data.
[[nodiscard]] Digest proof(std::string_view label, const SecretKey& key, ByteView data);
// The same HMAC compared in constant time; a mac of any length but 32 fails.
[[nodiscard]] bool verifyProof(ByteView mac, std::string_view label, const SecretKey& key,
                               ByteView data);

// HKDF-SHA-256 (RFC 5869). An empty salt acts as 32 zero bytes. The output
// length is at most 255 * 32 bytes; asking for more is a programmer error.
[[nodiscard]] SecretKey hkdfExtract(ByteView salt, ByteView inputKeyMaterial);
[[nodiscard]] SecureBytes hkdfExpand(const SecretKey& pseudoRandomKey, ByteView info,
                                     std::size_t length);

// A 32-byte key: HKDF-SHA-256 of the shared secret with the salt, the
// information being the label followed by the context.
[[nodiscard]] SecretKey deriveKey(std::string_view label, const SecretKey& sharedSecret,
                                  ByteView salt, ByteView context);

// The information text of the pairing-secret derivation: the prefix, the
// device's identifier, "|", the host's identifier.
[[nodiscard]] std::string pairingSecretInfo(std::string_view deviceID, std::string_view hostID);
// The new per-device secret of a pairing: HKDF-SHA-256 of the shared secret
// with the phone's pairing nonce followed by the host's nonce as salt.
[[nodiscard]] SecretKey derivePairingSecret(const SecretKey& sharedSecret,
                                            ByteView phonePairingNonce, ByteView hostNonce,
                                            std::string_view deviceID, std::string_view hostID);

}  // namespace varelo
