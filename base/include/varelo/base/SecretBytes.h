#pragma once

// A secret of a fixed number of bytes: a key, a per-device secret. Every
// copy wipes itself when it goes away, a moved-from one at once, and two
// secrets compare in constant time. There is no way to print one.

#include <string.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace varelo {

// Overwrites the bytes with zeros; the compiler cannot leave the stores out.
inline void wipeBytes(void* data, std::size_t size) noexcept {
    ::explicit_bzero(data, size);
}

template <std::size_t N>
class SecretBytes {
public:
    static constexpr std::size_t size = N;

    // All zero bytes; filled in by whoever makes the secret.
    SecretBytes() noexcept : bytes_{} {}
    explicit SecretBytes(std::span<const std::uint8_t, N> bytes) noexcept {
        std::copy(bytes.begin(), bytes.end(), bytes_.begin());
    }
    SecretBytes(const SecretBytes& other) noexcept : bytes_(other.bytes_) {}
    SecretBytes(SecretBytes&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }
    SecretBytes& operator=(const SecretBytes& other) noexcept {
        bytes_ = other.bytes_;
        return *this;
    }
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        if (this != &other) {
            bytes_ = other.bytes_;
            other.wipe();
        }
        return *this;
    }
    ~SecretBytes() { wipe(); }

    // A secret from outside (a keychain item, a test): none unless exactly N bytes.
    [[nodiscard]] static std::optional<SecretBytes> fromBytes(std::span<const std::uint8_t> bytes) {
        if (bytes.size() != N) {
            return std::nullopt;
        }
        return SecretBytes(bytes.template first<N>());
    }

    [[nodiscard]] std::span<const std::uint8_t, N> bytes() const { return bytes_; }
    [[nodiscard]] std::span<std::uint8_t, N> mutableBytes() { return bytes_; }
    [[nodiscard]] const std::uint8_t* data() const { return bytes_.data(); }
    [[nodiscard]] std::uint8_t* data() { return bytes_.data(); }

    // Sets every byte to zero now.
    void wipe() noexcept { wipeBytes(bytes_.data(), bytes_.size()); }

    // Constant time: every byte is looked at, whatever the first difference.
    friend bool operator==(const SecretBytes& a, const SecretBytes& b) noexcept {
        volatile std::uint8_t difference = 0;
        for (std::size_t i = 0; i < N; ++i) {
            difference = difference | static_cast<std::uint8_t>(a.bytes_[i] ^ b.bytes_[i]);
        }
        return difference == 0;
    }

private:
    std::array<std::uint8_t, N> bytes_;
};

}  // namespace varelo
