/*
 * Checks the link's crypto against a known-answer file, the RFC 5869 vectors and a few hand-made
 * edge cases. The fixture reads the vectors once per test and keeps the keys and identifiers that
 * several tests share. Each test feeds the file's inputs to one layer (key agreement, transcript,
 * commitment and code, pairing secret, proofs, channel keys) and compares the result as hex, so a
 * mismatch prints readably. Where a layer needs the result of another, it takes that value from
 * the file too, so one broken step does not make the later tests fail.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/ProtocolVectors.h"
#include "varelo/link/Crypto.h"
#include "varelo/link/KeyPair.h"
#include "varelo/link/LinkLabels.h"

namespace varelo {
namespace {

using test::fromHex;
using test::toHex;

// Every value of the known-answer file, derived here from its inputs.
class CryptoKnownAnswers : public ::testing::Test {
protected:
    // Must stay the first member: the ones below are initialised from it, and members are built in
    // the order they are declared.
    test::ProtocolVectors v;
    const Bytes phoneKey = v.output("phoneKey");
    const Bytes hostKey = v.output("macKey");
    const std::string deviceID = v.text("deviceID");
    const std::string hostID = v.text("macID");
};

TEST_F(CryptoKnownAnswers, KeyPairsAndSharedSecret) {
    const KeyPair phone = KeyPair::fromPrivateKey(v.inputKey("phonePrivate"));
    const KeyPair mac = KeyPair::fromPrivateKey(v.inputKey("macPrivate"));
    EXPECT_EQ(toHex(phone.publicKey()), toHex(phoneKey));
    EXPECT_EQ(toHex(mac.publicKey()), toHex(hostKey));

    // Each side combines its own private key with the other's public key, and both must arrive at
    // the same secret. The ASSERTs guard the dereferences that follow.
    const auto phoneShared = phone.agree(mac.publicKey());
    const auto hostShared = mac.agree(phone.publicKey());
    ASSERT_TRUE(phoneShared.ok());
    ASSERT_TRUE(hostShared.ok());
    EXPECT_EQ(toHex(phoneShared->bytes()), v.json()["outputs"]["sharedSecret"]);
    EXPECT_TRUE(*hostShared == *phoneShared);
}

TEST_F(CryptoKnownAnswers, Transcripts) {
    const Bytes phoneNonce = v.input("phoneNonce");
    const Bytes hostNonce = v.input("macNonce");
    // The argument order is part of the result: identifiers, then keys, then nonces, with the
    // phone's before the host's in every pair.
    EXPECT_EQ(toHex(transcriptHash(deviceID, hostID, phoneKey, hostKey, phoneNonce, hostNonce)),
              toHex(v.output("resumeTranscript")));
    // Pairing: the phone's pairing nonce takes the place of the hello's.
    EXPECT_EQ(
        toHex(transcriptHash(deviceID, hostID, phoneKey, hostKey, v.input("pairNonce"), hostNonce)),
        toHex(v.output("pairTranscript")));
    // Identifiers enter as UTF-8, whatever their script.
    EXPECT_EQ(toHex(transcriptHash(v.text("unicodeDeviceID"), hostID, phoneKey, hostKey, phoneNonce,
                                   hostNonce)),
              toHex(v.output("transcriptUnicodeDeviceID")));
}

TEST_F(CryptoKnownAnswers, CommitmentAndPairingCode) {
    const Bytes pairNonce = v.input("pairNonce");
    const Bytes hostNonce = v.input("macNonce");
    // The commitment covers the host's nonce and both keys but not the phone's nonce, whereas the
    // pairing code below takes both nonces.
    EXPECT_EQ(toHex(commitmentHash(hostNonce, hostKey, phoneKey)), toHex(v.output("commitment")));
    EXPECT_EQ(toHex(pairingCodeDigest(phoneKey, hostKey, pairNonce, hostNonce)),
              toHex(v.output("pairingCodeDigest")));
    EXPECT_EQ(pairingCode(phoneKey, hostKey, pairNonce, hostNonce),
              v.json()["outputs"]["pairingCode"]);
}

TEST_F(CryptoKnownAnswers, PairingSecret) {
    EXPECT_EQ(pairingSecretInfo(deviceID, hostID), v.json()["outputs"]["pairingSecretInfo"]);
    // The shared secret comes from the file instead of a fresh agreement, so this test fails only
    // for the derivation itself.
    const SecretKey shared = v.outputKey("sharedSecret");
    const SecretKey secret =
        derivePairingSecret(shared, v.input("pairNonce"), v.input("macNonce"), deviceID, hostID);
    EXPECT_EQ(toHex(secret.bytes()), toHex(v.output("pairingSecret")));
}

TEST_F(CryptoKnownAnswers, ProofsAndTheirVerification) {
    for (const auto& [name, entry] : v.json()["outputs"]["proofs"].items()) {
        SCOPED_TRACE(name);
        const std::string label = entry["label"];
        const std::string keyName = entry["key"];
        // An entry gives its key by name: "secret" lies among the file's inputs, any other name
        // among its outputs.
        const SecretKey key = keyName == "secret" ? v.inputKey(keyName) : v.outputKey(keyName);
        const Bytes data = v.output(entry["data"].get<std::string>());
        const Bytes expected = fromHex(entry["proof"].get<std::string>());

        EXPECT_EQ(toHex(proof(label, key, data)), toHex(expected));
        EXPECT_TRUE(verifyProof(expected, label, key, data));

        // Flips the lowest bit of the last of the 32 bytes, so a comparison that stops early would
        // still accept it.
        Bytes tampered = expected;
        tampered[31] ^= 0x01;
        EXPECT_FALSE(verifyProof(tampered, label, key, data));
        // The MAC itself is right here and only the label differs, which shows that a proof made
        // for one purpose does not pass for another.
        EXPECT_FALSE(verifyProof(expected, labels::transcript, key, data));
    }
}

TEST_F(CryptoKnownAnswers, ChannelKeys) {
    const SecretKey shared = v.outputKey("sharedSecret");
    const Bytes salt = v.input("secret");
    const Bytes transcript = v.output("resumeTranscript");
    // Both directions use the same secret, salt and transcript. The label alone separates the two
    // keys, so swapping the labels would swap the directions.
    EXPECT_EQ(toHex(deriveKey(labels::phoneToHostKey, shared, salt, transcript).bytes()),
              toHex(v.output("phoneToMacKey")));
    EXPECT_EQ(toHex(deriveKey(labels::hostToPhoneKey, shared, salt, transcript).bytes()),
              toHex(v.output("macToPhoneKey")));
}

// Both ends must use identical labels, since a label that differs by one byte changes each hash or
// key made with it. The names on the left are the file's own.
TEST_F(CryptoKnownAnswers, LabelsMatchTheSharedConstants) {
    const auto& names = v.json()["labels"];
    EXPECT_EQ(names["TRANSCRIPT"], labels::transcript);
    EXPECT_EQ(names["COMMIT"], labels::commitment);
    EXPECT_EQ(names["CODE"], labels::code);
    EXPECT_EQ(names["SERVER_PROOF"], labels::serverResumeProof);
    EXPECT_EQ(names["CLIENT_PROOF"], labels::clientResumeProof);
    EXPECT_EQ(names["P2M"], labels::phoneToHostKey);
    EXPECT_EQ(names["M2P"], labels::hostToPhoneKey);
    EXPECT_EQ(names["PAIR_INFO"], labels::pairingInfoPrefix);
    EXPECT_EQ(names["PAIR_CONFIRM"], labels::phonePairingConfirmation);
    EXPECT_EQ(names["ACCEPT"], labels::hostPairingAcceptance);
}

TEST(HashParts, PrefixesEveryPartWithItsLength) {
    test::ProtocolVectors v;
    const Bytes empty;
    EXPECT_EQ(toHex(hashParts({empty})), toHex(v.output("hashPartsOfOneEmptyPart")));
    // The length prefixes keep differently split parts apart.
    const Bytes ab = fromHex("0102");
    const Bytes a = fromHex("01");
    const Bytes b = fromHex("02");
    // Joined without lengths, both sides would be the bytes 01 02 and hash alike.
    EXPECT_NE(hashParts({ab}), hashParts({a, b}));
    // Both lists have two parts and the same joined bytes, so neither the content nor the number
    // of parts tells them apart, only the lengths do.
    EXPECT_NE(hashParts({a, b}), hashParts({ab, empty}));
}

TEST(PairingCode, IsTheFirstFourDigestBytesModuloAMillionInSixDigits) {
    struct Case {
        std::vector<std::uint8_t> first;
        std::string code;
    };
    // The bytes are read big-endian: 00 0F 42 40 is 1,000,000, which leaves 0. The last row pins
    // the order too, since 07 read as the top byte would be 117,440,512 and give 440512.
    const Case cases[] = {
        {{0x00, 0x0F, 0x42, 0x40}, "000000"},  // exactly 1,000,000
        {{0x00, 0x0F, 0x42, 0x3F}, "999999"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, "967295"},  // read unsigned
        {{0x00, 0x00, 0x00, 0x07}, "000007"},  // padded
    };
    for (const Case& c : cases) {
        Digest digest{};
        // The filler is not zero, so a later byte that slipped into the number would change the
        // code.
        std::fill(digest.begin() + 4, digest.end(), 0xAB);  // ignored
        std::copy(c.first.begin(), c.first.end(), digest.begin());
        EXPECT_EQ(pairingCodeFromDigest(digest), c.code) << toHex(c.first);
    }
}

TEST(VerifyProof, RefusesMacsOfAnyLengthButThirtyTwo) {
    const SecretKey key = SecretKey::random();
    const Bytes data = fromHex("00112233");
    const Digest good = proof(labels::serverResumeProof, key, data);
    const Bytes full(good.begin(), good.end());
    Bytes longer = full;
    longer.push_back(0);
    EXPECT_TRUE(verifyProof(full, labels::serverResumeProof, key, data));
    // The 31 bytes all match, as do the first 32 of the longer one below. A check that compared
    // only the common length would accept both, and the empty MAC as well.
    EXPECT_FALSE(verifyProof(ByteView(full).first(31), labels::serverResumeProof, key, data));
    EXPECT_FALSE(verifyProof(longer, labels::serverResumeProof, key, data));
    EXPECT_FALSE(verifyProof({}, labels::serverResumeProof, key, data));
}

TEST(RandomBytes, GivesTheCountAskedForAndDiffersEachTime) {
    EXPECT_TRUE(randomBytes(0).empty());
    const Bytes a = randomBytes(32);
    const Bytes b = randomBytes(32);
    EXPECT_EQ(a.size(), 32u);
    // Two equal draws of 32 random bytes are too unlikely to make this test flaky.
    EXPECT_NE(a, b);
    EXPECT_FALSE(SecretKey::random() == SecretKey::random());
}

// HKDF-SHA-256 against RFC 5869, Appendix A.
void expectHkdf(std::string_view ikm, std::string_view salt, std::string_view info,
                std::size_t length, std::string_view prk, std::string_view okm) {
    // The salt goes first here, while this helper takes the key material first as the RFC lists
    // it. Both are plain bytes, so a mix-up would compile.
    const SecretKey pseudoRandomKey = hkdfExtract(fromHex(salt), fromHex(ikm));
    EXPECT_EQ(toHex(pseudoRandomKey.bytes()), prk);
    const SecureBytes output = hkdfExpand(pseudoRandomKey, fromHex(info), length);
    EXPECT_EQ(toHex(output.bytes()), okm);
}

// 42 bytes of output take two SHA-256 blocks, 32 bytes and then 10 of the next, so both the
// chaining and the cut are covered.
TEST(Hkdf, Rfc5869AppendixA1BasicCase) {
    expectHkdf(
        "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c",
        "f0f1f2f3f4f5f6f7f8f9", 42,
        "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
        "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
}

// The 80-byte salt is longer than SHA-256's 64-byte block, so HMAC has to hash it before using it
// as a key. The 82 bytes of output span three blocks: 32, 32 and 18.
TEST(Hkdf, Rfc5869AppendixA2LongerInputsAndOutput) {
    expectHkdf(
        "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
        "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f"
        "404142434445464748494a4b4c4d4e4f",
        "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f"
        "808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f"
        "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf",
        "b0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecf"
        "d0d1d2d3d4d5d6d7d8d9dadbdcdddedfe0e1e2e3e4e5e6e7e8e9eaebecedeeef"
        "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
        82, "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
        "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c"
        "59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9aca3db71"
        "cc30c58179ec3e87c14c01d5c1f3434f1d87");
}

TEST(Hkdf, Rfc5869AppendixA3ZeroLengthSaltAndInfo) {
    expectHkdf(
        "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "", 42,
        "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
        "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
}

TEST(Hkdf, DeriveKeyIsExtractThenExpandOverLabelAndContext) {
    const SecretKey shared = SecretKey::random();
    const Bytes salt = randomBytes(32);
    const Bytes context = randomBytes(32);
    // The info is the label followed directly by the context, with no length or separator between
    // them.
    Bytes info(labels::hostToPhoneKey.begin(), labels::hostToPhoneKey.end());
    info.insert(info.end(), context.begin(), context.end());
    const SecureBytes expected = hkdfExpand(hkdfExtract(salt, shared.bytes()), info, 32);
    EXPECT_EQ(toHex(deriveKey(labels::hostToPhoneKey, shared, salt, context).bytes()),
              toHex(expected.bytes()));
}

}  // namespace
}  // namespace varelo
