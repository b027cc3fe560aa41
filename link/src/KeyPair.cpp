#include "varelo/link/KeyPair.h"

#include "Sodium.h"

namespace varelo {

static_assert(crypto_scalarmult_BYTES == keySize);
static_assert(crypto_scalarmult_SCALARBYTES == SecretKey::size);

KeyPair KeyPair::generate() {
    return fromPrivateKey(SecretKey::random());
}

KeyPair KeyPair::fromPrivateKey(const SecretKey& privateKey) {
    detail::ensureSodium();
    PublicKey publicKey;
    crypto_scalarmult_base(publicKey.data(), privateKey.bytes().data());
    return KeyPair(privateKey, publicKey);
}

Result<SecretKey, CryptoError> KeyPair::agree(ByteView peerPublicKey) const {
    const PublicKey peer = VARELO_TRY(readPublicKey(peerPublicKey));
    SecretKey shared;
    // libsodium refuses a result of all zeros, which is what every low-order
    // point gives; the peer would then control the "secret".
    if (crypto_scalarmult(shared.mutableBytes().data(), privateKey_.bytes().data(), peer.data()) !=
        0) {
        return fail(CryptoError::invalidKey);
    }
    return shared;
}

Result<PublicKey, CryptoError> readPublicKey(ByteView bytes) {
    if (bytes.size() != keySize) {
        return fail(CryptoError::invalidKey);
    }
    PublicKey key;
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

}  // namespace varelo
