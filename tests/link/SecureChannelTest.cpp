#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "link/ProtocolVectors.h"
#include "varelo/link/SecureChannel.h"

namespace varelo {
namespace {

using test::fromHex;
using test::toHex;

Bytes bytesOf(std::string_view text) {
    const ByteView view = textBytes(text);
    return Bytes(view.begin(), view.end());
}

// The host's channel and the phone's, keyed as the handshake keys them.
struct ChannelPair {
    SecretKey phoneToHost = SecretKey::random();
    SecretKey hostToPhone = SecretKey::random();
    SecureChannel mac{hostToPhone, phoneToHost};
    SecureChannel phone{phoneToHost, hostToPhone};
};

TEST(SecureChannel, SealsTheKnownRecordsInBothDirections) {
    test::ProtocolVectors v;
    SecureChannel mac(v.outputKey("macToPhoneKey"), v.outputKey("phoneToMacKey"));
    SecureChannel phone(v.outputKey("phoneToMacKey"), v.outputKey("macToPhoneKey"));
    const std::string ping = v.text("phoneToMacPlaintext");
    const std::string pong = v.text("macToPhonePlaintext");

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto up = phone.seal(textBytes(ping));
        ASSERT_TRUE(up.ok());
        EXPECT_EQ(toHex(*up), v.json()["outputs"]["phoneToMacRecords"][i]);
        const auto opened = mac.open(*up);
        ASSERT_TRUE(opened.ok());
        EXPECT_EQ(*opened, bytesOf(ping));

        const auto down = mac.seal(textBytes(pong));
        ASSERT_TRUE(down.ok());
        EXPECT_EQ(toHex(*down), v.json()["outputs"]["macToPhoneRecords"][i]);
        const auto back = phone.open(*down);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(*back, bytesOf(pong));
    }
    EXPECT_EQ(mac.sendCounter(), 3u);
    EXPECT_EQ(mac.receiveCounter(), 3u);
}

TEST(SecureChannel, NonceIsTheCounterBigEndianAfterFourZeroBytes) {
    test::ProtocolVectors v;
    EXPECT_EQ(toHex(channelNonce(0)), "000000000000000000000000");
    EXPECT_EQ(toHex(channelNonce(1)), "000000000000000000000001");
    EXPECT_EQ(toHex(channelNonce(256)), toHex(v.output("nonceOfRecord257")));
    EXPECT_EQ(toHex(channelNonce(0x0102030405060708)), "000000000102030405060708");
}

TEST(SecureChannel, EmptyPlaintextSealsToATagAlone) {
    ChannelPair pair;
    const auto record = pair.phone.seal({});
    ASSERT_TRUE(record.ok());
    EXPECT_EQ(record->size(), SecureChannel::tagSize);
    const auto opened = pair.mac.open(*record);
    ASSERT_TRUE(opened.ok());
    EXPECT_TRUE(opened->empty());
}

TEST(SecureChannel, BadRecordsFailWithoutMovingTheReceiveCounter) {
    ChannelPair pair;
    const auto good = pair.phone.seal(bytesOf("{\"ping\":{}}"));
    ASSERT_TRUE(good.ok());

    Bytes altered = *good;
    altered[0] ^= 0x80;
    Bytes badTag = *good;
    badTag.back() ^= 0x01;
    const Bytes truncated(good->begin(), good->begin() + 15);
    const Bytes shortened(good->begin() + 1, good->end());
    const auto ownRecord = pair.mac.seal(bytesOf("{\"ping\":{}}"));  // wrong key
    ASSERT_TRUE(ownRecord.ok());

    for (const Bytes& bad : {altered, badTag, truncated, shortened, *ownRecord, Bytes{}}) {
        const auto opened = pair.mac.open(bad);
        ASSERT_FALSE(opened.ok()) << toHex(bad);
        EXPECT_EQ(opened.error(), CryptoError::decryptionFailed);
        EXPECT_EQ(pair.mac.receiveCounter(), 0u);
    }
    EXPECT_TRUE(pair.mac.open(*good).ok());
    EXPECT_EQ(pair.mac.receiveCounter(), 1u);
}

TEST(SecureChannel, RecordsOpenOnlyInTheOrderSealed) {
    ChannelPair pair;
    std::vector<Bytes> records;
    for (const char* text : {"one", "two", "three"}) {
        records.push_back(pair.mac.seal(textBytes(text)).value());
    }
    EXPECT_TRUE(pair.phone.open(records[0]).ok());
    const auto skipped = pair.phone.open(records[2]);
    ASSERT_FALSE(skipped.ok());
    EXPECT_EQ(skipped.error(), CryptoError::decryptionFailed);
    // A repeat of the first record fails too: its nonce is spent.
    EXPECT_FALSE(pair.phone.open(records[0]).ok());
    EXPECT_EQ(*pair.phone.open(records[1]), bytesOf("two"));
}

TEST(SecureChannel, CountersStopBeforeWrappingAround) {
    const SecretKey key = SecretKey::random();
    constexpr auto last = std::numeric_limits<std::uint64_t>::max();
    SecureChannel sender(key, key, last - 1, 0);
    SecureChannel receiver(key, key, 0, last - 1);

    const auto final = sender.seal(textBytes("last"));
    ASSERT_TRUE(final.ok());
    EXPECT_TRUE(receiver.open(*final).ok());

    const auto beyond = sender.seal(textBytes("one too many"));
    ASSERT_FALSE(beyond.ok());
    EXPECT_EQ(beyond.error(), SecureChannel::SealError::counterExhausted);
    EXPECT_EQ(sender.sendCounter(), last);
    // Were the counter to wrap, this record (counter 0) would open.
    SecureChannel fresh(key, key);
    const auto first = fresh.seal(textBytes("first"));
    ASSERT_TRUE(first.ok());
    EXPECT_FALSE(receiver.open(*first).ok());
}

TEST(SecureChannel, ConcurrentSealsUseEachCounterOnce) {
    ChannelPair pair;
    constexpr int threads = 4;
    constexpr int perThread = 40;
    std::vector<std::vector<Bytes>> sealed(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                sealed[t].push_back(pair.mac.seal(textBytes("status")).value());
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(pair.mac.sendCounter(), std::uint64_t{threads * perThread});

    // Each record opens at exactly one position, so every nonce was used once.
    std::vector<Bytes> remaining;
    for (auto& list : sealed) {
        remaining.insert(remaining.end(), list.begin(), list.end());
    }
    while (!remaining.empty()) {
        auto next = std::find_if(remaining.begin(), remaining.end(),
                                 [&](const Bytes& record) { return pair.phone.open(record).ok(); });
        ASSERT_NE(next, remaining.end()) << "no record for counter " << pair.phone.receiveCounter();
        remaining.erase(next);
    }
}

}  // namespace
}  // namespace varelo
