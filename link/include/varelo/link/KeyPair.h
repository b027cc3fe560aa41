#pragma once

// An X25519 key pair (RFC 7748) and the key agreement with a peer's public
// key. The private half lives in a SecretKey and is never handed out.

#include "varelo/base/Result.h"
#include "varelo/link/Bytes.h"
#include "varelo/link/CryptoError.h"
#include "varelo/link/SecretKey.h"

namespace varelo {

class KeyPair {
public:
    // A fresh key pair from the system's secure generator.
    [[nodiscard]] static KeyPair generate();
    // The key pair of a given private scalar (clamped as X25519 does).
    [[nodiscard]] static KeyPair fromPrivateKey(const SecretKey& privateKey);

    [[nodiscard]] const PublicKey& publicKey() const { return publicKey_; }

    // The shared secret with the peer's raw public key. A key that is not
    // exactly 32 bytes, or a low-order point that would make the secret all
    // zeros, is rejected with invalidKey.
    [[nodiscard]] Result<SecretKey, CryptoError> agree(ByteView peerPublicKey) const;

private:
    KeyPair(const SecretKey& privateKey, const PublicKey& publicKey)
        : privateKey_(privateKey), publicKey_(publicKey) {}

    SecretKey privateKey_;
    PublicKey publicKey_;
};

// A peer's public key as received: exactly 32 bytes, or invalidKey.
[[nodiscard]] Result<PublicKey, CryptoError> readPublicKey(ByteView bytes);

}  // namespace varelo
