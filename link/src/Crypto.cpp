#include "varelo/link/Crypto.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "Sodium.h"
#include "varelo/link/LinkLabels.h"

namespace varelo {
namespace {

constexpr std::size_t hashSize = crypto_auth_hmacsha256_BYTES;
static_assert(hashSize == std::tuple_size_v<Digest>);

// libsodium is handed a real address even for empty input.
const std::uint8_t* dataOf(ByteView bytes) {
    static constexpr std::uint8_t none = 0;
    return bytes.empty() ? &none : bytes.data();
}

std::array<std::uint8_t, 4> bigEndian32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// One HMAC-SHA-256 computation over several parts; its state holds the key
// and is wiped however the computation ends.
class Hmac {
public:
    explicit Hmac(ByteView key) {
        detail::ensureSodium();
        crypto_auth_hmacsha256_init(&state_, dataOf(key), key.size());
    }
    Hmac(const Hmac&) = delete;
    Hmac& operator=(const Hmac&) = delete;
    ~Hmac() { sodium_memzero(&state_, sizeof state_); }

    Hmac& add(ByteView part) {
        crypto_auth_hmacsha256_update(&state_, dataOf(part), part.size());
        return *this;
    }
    void finish(std::span<std::uint8_t, hashSize> out) {
        crypto_auth_hmacsha256_final(&state_, out.data());
    }

private:
    crypto_auth_hmacsha256_state state_;
};

// HKDF-Expand with the information given in parts, so that label and
// context need not be copied together first.
void expand(const SecretKey& pseudoRandomKey, std::span<const ByteView> info,
            std::span<std::uint8_t> out) {
    if (out.size() > 255 * hashSize) {
        std::abort();  // RFC 5869 allows at most 255 blocks.
    }
    SecretKey block;  // T(i), secret like the output it becomes
    std::size_t written = 0;
    for (std::uint8_t counter = 1; written < out.size(); ++counter) {
        Hmac hmac(pseudoRandomKey.bytes());
        if (counter > 1) {
            hmac.add(block.bytes());
        }
        for (ByteView part : info) {
            hmac.add(part);
        }
        const std::array<std::uint8_t, 1> index{counter};
        hmac.add(index);
        hmac.finish(block.mutableBytes());
        const std::size_t take = std::min(hashSize, out.size() - written);
        std::copy_n(block.bytes().begin(), take,
                    out.begin() + static_cast<std::ptrdiff_t>(written));
        written += take;
    }
}

}  // namespace

Bytes randomBytes(std::size_t count) {
    Bytes bytes(count);
    fillRandom(bytes);
    return bytes;
}

void fillRandom(std::span<std::uint8_t> out) {
    detail::ensureSodium();
    // libsodium reads the kernel's generator (getrandom) and aborts the
    // process itself if that ever fails.
    if (!out.empty()) {
        randombytes_buf(out.data(), out.size());
    }
}

std::string randomUuid() {
    std::array<std::uint8_t, 16> bytes{};
    fillRandom(bytes);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4: random
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += hex[bytes[i] >> 4];
        text += hex[bytes[i] & 0x0F];
    }
    return text;
}

Digest hashParts(std::span<const ByteView> parts) {
    detail::ensureSodium();
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    for (ByteView part : parts) {
        if (part.size() > std::numeric_limits<std::uint32_t>::max()) {
            std::abort();  // the length prefix cannot hold it
        }
        const auto length = bigEndian32(static_cast<std::uint32_t>(part.size()));
        crypto_hash_sha256_update(&state, length.data(), length.size());
        crypto_hash_sha256_update(&state, dataOf(part), part.size());
    }
    Digest digest;
    crypto_hash_sha256_final(&state, digest.data());
    return digest;
}

Digest transcriptHash(std::string_view deviceID, std::string_view hostID, ByteView phoneKey,
                      ByteView hostKey, ByteView phoneNonce, ByteView hostNonce) {
    return hashParts({textBytes(labels::transcript), textBytes(deviceID), textBytes(hostID),
                      phoneKey, hostKey, phoneNonce, hostNonce});
}

Digest commitmentHash(ByteView hostNonce, ByteView hostKey, ByteView phoneKey) {
    return hashParts({textBytes(labels::commitment), hostNonce, hostKey, phoneKey});
}

Digest pairingCodeDigest(ByteView phoneKey, ByteView hostKey, ByteView phoneNonce,
                         ByteView hostNonce) {
    return hashParts({textBytes(labels::code), phoneKey, hostKey, phoneNonce, hostNonce});
}

std::string pairingCodeFromDigest(const Digest& digest) {
    const std::uint32_t value = (std::uint32_t{digest[0]} << 24) |
                                (std::uint32_t{digest[1]} << 16) | (std::uint32_t{digest[2]} << 8) |
                                std::uint32_t{digest[3]};
    return fmt::format("{:06}", value % 1'000'000u);
}

std::string pairingCode(ByteView phoneKey, ByteView hostKey, ByteView phoneNonce,
                        ByteView hostNonce) {
    return pairingCodeFromDigest(pairingCodeDigest(phoneKey, hostKey, phoneNonce, hostNonce));
}

Digest proof(std::string_view label, const SecretKey& key, ByteView data) {
    Digest mac;
    Hmac(key.bytes()).add(textBytes(label)).add(data).finish(mac);
    return mac;
}

bool verifyProof(ByteView mac, std::string_view label, const SecretKey& key, ByteView data) {
    if (mac.size() != hashSize) {
        return false;
    }
    const Digest expected = proof(label, key, data);
    return crypto_verify_32(mac.data(), expected.data()) == 0;
}

SecretKey hkdfExtract(ByteView salt, ByteView inputKeyMaterial) {
    // An empty HMAC key is padded with zeros exactly as 32 zero bytes would
    // be, so RFC 5869's default salt needs no special case.
    SecretKey pseudoRandomKey;
    Hmac(salt).add(inputKeyMaterial).finish(pseudoRandomKey.mutableBytes());
    return pseudoRandomKey;
}

SecureBytes hkdfExpand(const SecretKey& pseudoRandomKey, ByteView info, std::size_t length) {
    SecureBytes out(length);
    const std::array<ByteView, 1> parts{info};
    expand(pseudoRandomKey, parts, out.mutableBytes());
    return out;
}

SecretKey deriveKey(std::string_view label, const SecretKey& sharedSecret, ByteView salt,
                    ByteView context) {
    const SecretKey pseudoRandomKey = hkdfExtract(salt, sharedSecret.bytes());
    SecretKey key;
    const std::array<ByteView, 2> info{textBytes(label), context};
    expand(pseudoRandomKey, info, key.mutableBytes());
    return key;
}

std::string pairingSecretInfo(std::string_view deviceID, std::string_view hostID) {
    std::string info;
    info.reserve(labels::pairingInfoPrefix.size() + deviceID.size() + 1 + hostID.size());
    info.append(labels::pairingInfoPrefix).append(deviceID).append("|").append(hostID);
    return info;
}

SecretKey derivePairingSecret(const SecretKey& sharedSecret, ByteView phonePairingNonce,
                              ByteView hostNonce, std::string_view deviceID,
                              std::string_view hostID) {
    Bytes salt;
    salt.reserve(phonePairingNonce.size() + hostNonce.size());
    salt.insert(salt.end(), phonePairingNonce.begin(), phonePairingNonce.end());
    salt.insert(salt.end(), hostNonce.begin(), hostNonce.end());
    const SecretKey pseudoRandomKey = hkdfExtract(salt, sharedSecret.bytes());
    const std::string info = pairingSecretInfo(deviceID, hostID);
    SecretKey secret;
    const std::array<ByteView, 1> parts{textBytes(info)};
    expand(pseudoRandomKey, parts, secret.mutableBytes());
    return secret;
}

}  // namespace varelo
