#include "varelo/link/SecretKey.h"

#include "Sodium.h"

namespace varelo {

std::optional<SecretKey> SecretKey::fromBytes(ByteView bytes) {
    if (bytes.size() != size) {
        return std::nullopt;
    }
    return SecretKey(bytes.first<size>());
}

SecretKey SecretKey::random() {
    detail::ensureSodium();
    SecretKey key;
    randombytes_buf(key.data(), size);
    return key;
}

}  // namespace varelo
