#pragma once

// A 32-byte symmetric key or X25519 private key: the per-device secret, the
// channel keys, the pairing secret, shared secrets. It is a SecretBytes:
// every copy wipes itself when it goes away, and two keys compare in
// constant time. There is no way to print one.

#include <cstdint>
#include <optional>
#include <span>

#include "varelo/base/SecretBytes.h"
#include "varelo/link/Bytes.h"

namespace varelo {

class SecretKey : public SecretBytes<keySize> {
public:
    using SecretBytes::SecretBytes;
    SecretKey() noexcept = default;
    // The same bytes as a key (a keychain item's secret is one).
    explicit SecretKey(const SecretBytes<keySize>& bytes) noexcept : SecretBytes(bytes) {}

    // A key from outside (a keychain item, a test): none unless exactly 32 bytes.
    [[nodiscard]] static std::optional<SecretKey> fromBytes(ByteView bytes);
    // A fresh key from the system's secure generator.
    [[nodiscard]] static SecretKey random();
};

}  // namespace varelo
