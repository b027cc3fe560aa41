#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <new>

#include "varelo/base/SecretBytes.h"

namespace varelo {
namespace {

using Secret = SecretBytes<8>;

Secret counting(std::uint8_t first) {
    Secret secret;
    const auto bytes = secret.mutableBytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return secret;
}

bool allZero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

TEST(SecretBytes, DestructionLeavesZerosBehind) {
    alignas(Secret) std::array<std::uint8_t, sizeof(Secret)> storage{};
    auto* secret = new (storage.data()) Secret(counting(1));
    ASSERT_FALSE(allZero(storage));
    secret->~Secret();
    EXPECT_TRUE(allZero(storage));
}

TEST(SecretBytes, AMovedFromSecretIsWipedAtOnce) {
    Secret source = counting(1);
    const Secret moved(std::move(source));
    EXPECT_TRUE(allZero(source.bytes()));  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(moved, counting(1));

    Secret assigned;
    Secret other = counting(9);
    assigned = std::move(other);
    EXPECT_TRUE(allZero(other.bytes()));  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(assigned, counting(9));
}

TEST(SecretBytes, ACopyIsEqualAndIndependent) {
    const Secret original = counting(3);
    Secret copy = original;
    EXPECT_EQ(copy, original);
    copy.mutableBytes()[7] ^= 1;
    EXPECT_FALSE(copy == original) << "the last byte counts";
    copy = original;
    copy.mutableBytes()[0] ^= 0x80;
    EXPECT_FALSE(copy == original) << "the first byte counts";
    EXPECT_EQ(original, counting(3));
}

TEST(SecretBytes, FromBytesTakesExactlyItsSize) {
    const std::array<std::uint8_t, 9> bytes{1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_FALSE(Secret::fromBytes(std::span(bytes)));
    EXPECT_FALSE(Secret::fromBytes(std::span(bytes).first(7)));
    const auto secret = Secret::fromBytes(std::span(bytes).first(8));
    ASSERT_TRUE(secret);
    EXPECT_EQ(*secret, counting(1));
}

}  // namespace
}  // namespace varelo
