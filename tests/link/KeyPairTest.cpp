/*
 * Checks KeyPair's key agreement against the known X25519 answers of RFC 7748, then its handling
 * of unusable public keys and of freshly generated pairs. The vector tests pass hex through
 * keyFromHex and x25519, which build a KeyPair from the scalar and call agree with the other
 * side's u coordinate.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "link/ProtocolVectors.h"
#include "varelo/link/KeyPair.h"

namespace varelo {
namespace {

using test::fromHex;
using test::toHex;

// Takes the value without checking the result, so the hex has to describe a valid 32-byte key.
SecretKey keyFromHex(std::string_view hex) {
    return SecretKey::fromBytes(fromHex(hex)).value();
}

// X25519(scalar, u) through the key-pair interface.
std::string x25519(std::string_view scalar, ByteView u) {
    const auto shared = KeyPair::fromPrivateKey(keyFromHex(scalar)).agree(u);
    EXPECT_TRUE(shared.ok());
    // The empty string matches no expected output, so a failed agreement also fails the caller's
    // comparison.
    return shared.ok() ? toHex(shared->bytes()) : std::string();
}

TEST(X25519, Rfc7748Section5_2FirstVector) {
    EXPECT_EQ(x25519("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
                     fromHex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c")),
              "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
}

// The last byte of u is 0x93, which has the top bit set. X25519 ignores that bit and reads 0x13;
// using it would give another result.
TEST(X25519, Rfc7748Section5_2SecondVectorMasksTheTopBitOfU) {
    EXPECT_EQ(x25519("4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
                     fromHex("e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493")),
              "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957");
}

TEST(X25519, Rfc7748Section5_2IteratedOneAndOneThousandTimes) {
    // k = u = 9; each round: k, u = X25519(k, u), k.
    Bytes k = fromHex("0900000000000000000000000000000000000000000000000000000000000000");
    Bytes u = k;
    for (int round = 1; round <= 1000; ++round) {
        const Bytes next = fromHex(x25519(toHex(k), u));
        // u takes the old k, so next must be computed first and k overwritten last.
        u = k;
        k = next;
        // Checking round 1 on its own tells a wrong single step from an error that shows up later
        // in the chain.
        if (round == 1) {
            EXPECT_EQ(toHex(k), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
        }
    }
    EXPECT_EQ(toHex(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

TEST(X25519, Rfc7748Section6_1DiffieHellman) {
    const KeyPair alice = KeyPair::fromPrivateKey(
        keyFromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
    const KeyPair bob = KeyPair::fromPrivateKey(
        keyFromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
    EXPECT_EQ(toHex(alice.publicKey()),
              "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(toHex(bob.publicKey()),
              "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const std::string shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    EXPECT_EQ(toHex(alice.agree(bob.publicKey())->bytes()), shared);
    EXPECT_EQ(toHex(bob.agree(alice.publicKey())->bytes()), shared);
}

TEST(X25519, RejectsLowOrderPointsAndWrongLengthsAsInvalidKey) {
    const KeyPair ours = KeyPair::generate();
    // The numbers are little-endian and p is 2^255 - 19, hence the first byte ed for p. p and p +
    // 1 are unreduced forms of 0 and 1, so comparing bytes with the small values alone would miss
    // them.
    const std::string_view unusable[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",  // 0
        "0100000000000000000000000000000000000000000000000000000000000000",  // 1
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",  // order 8
        "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",  // order 8
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p - 1
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p + 1
        "",
        "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e",      // 31 bytes
        "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a00",  // 33 bytes
    };
    for (std::string_view hex : unusable) {
        const auto shared = ours.agree(fromHex(hex));
        // Has to stop the test here, because error() below is meaningful only for a failed result.
        ASSERT_FALSE(shared.ok()) << hex;
        EXPECT_EQ(shared.error(), CryptoError::invalidKey) << hex;
    }
}

TEST(X25519, GeneratedPairsAgree) {
    const KeyPair a = KeyPair::generate();
    const KeyPair b = KeyPair::generate();
    EXPECT_NE(a.publicKey(), b.publicKey());
    // Both sides must reach the same secret from their own private key and the other's public key.
    EXPECT_TRUE(*a.agree(b.publicKey()) == *b.agree(a.publicKey()));
}

}  // namespace
}  // namespace varelo
