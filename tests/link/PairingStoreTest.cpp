#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "varelo/link/PairingStore.h"
#include "varelo/platform/FileSettingsStore.h"
#include "varelo/platform/SettingsKeys.h"
#include "varelo/testing/MemoryKeychain.h"
#include "varelo/testing/MemorySettingsStore.h"
#include "varelo/testing/TemporaryFolder.h"

namespace varelo {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using Secret = PairingStore::Secret;

constexpr std::string_view service = "Orvanta.Varelo.devices";
constexpr std::string_view listKey = "Orvanta.Varelo.devices.peers";

Secret secretFrom(std::uint8_t first) {
    Secret secret{};
    const auto bytes = secret.mutableBytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return secret;
}

// A keychain that counts reads and can be told to refuse writes.
class TestKeychain final : public Keychain {
public:
    MemoryKeychain items;
    std::atomic<int> reads{0};
    std::atomic<bool> refuseWrites{false};

    Result<void, KeychainError> store(std::string_view s, std::string_view a, std::string_view l,
                                      const Secret& secret) override {
        if (refuseWrites) {
            return fail(KeychainError::failed);
        }
        return items.store(s, a, l, secret);
    }
    Result<std::optional<Secret>, KeychainError> read(std::string_view s,
                                                      std::string_view a) override {
        ++reads;
        return items.read(s, a);
    }
    Result<void, KeychainError> remove(std::string_view s, std::string_view a) override {
        if (refuseWrites) {
            return fail(KeychainError::failed);
        }
        return items.remove(s, a);
    }
};

class PairingStoreTest : public ::testing::Test {
protected:
    std::shared_ptr<MemorySettingsStore> settings = std::make_shared<MemorySettingsStore>();
    std::shared_ptr<TestKeychain> keychain = std::make_shared<TestKeychain>();
    // Seconds since 2001-01-01 that the store's clock shows.
    double clock = 700'000'000.25;
    PairingStore store{settings, keychain, std::string(service), std::string(listKey), [this] {
                           return system_clock::time_point(
                               sys_days(2001y / 1 / 1) +
                               duration_cast<system_clock::duration>(duration<double>(clock)));
                       }};

    std::string storedList() const {
        const auto data = settings->data(listKey);
        return data ? std::string(data->begin(), data->end()) : "<absent>";
    }
    void storeList(std::string_view json) {
        ASSERT_TRUE(settings->setData(listKey, SettingsStore::Data(json.begin(), json.end())));
    }
};

TEST_F(PairingStoreTest, TheListIsStoredAsCompactJsonWithReferenceDates) {
    ASSERT_TRUE(store.save("5E1F0C2A-7B3D-4C8E-9F60-A1B2C3D4E5F6", "Ana’s phone", secretFrom(1)));
    EXPECT_EQ(storedList(), R"([{"id":"5E1F0C2A-7B3D-4C8E-9F60-A1B2C3D4E5F6","name":"Ana’s phone",)"
                            R"("pairedAt":700000000.25}])");
    EXPECT_EQ(store.peers(),
              (std::vector<PairingStore::Peer>{
                  {"5E1F0C2A-7B3D-4C8E-9F60-A1B2C3D4E5F6", "Ana’s phone", 700000000.25}}));

    ASSERT_TRUE(store.remove("5E1F0C2A-7B3D-4C8E-9F60-A1B2C3D4E5F6"));
    EXPECT_EQ(storedList(), "[]");
}

TEST_F(PairingStoreTest, ReferenceDatesCountFrom2001InUtc) {
    EXPECT_EQ(PairingStore::referenceSeconds(sys_days(2001y / 1 / 1)), 0.0);
    EXPECT_EQ(PairingStore::referenceSeconds(sys_days(2024y / 1 / 1) + 250ms), 725760000.25);
    EXPECT_EQ(PairingStore::referenceSeconds(sys_days(2000y / 12 / 31)), -86400.0);
}

TEST_F(PairingStoreTest, ListsWrittenByOthersAreReadNewestFirst) {
    // Any member order, unknown members, integral dates; equal dates keep
    // their stored order.
    storeList(R"([{"pairedAt":10,"name":"Old","id":"a","model":"x"},)"
              R"({"id":"b","name":"Newest","pairedAt":30.5},)"
              R"({"id":"c","name":"Tie 1","pairedAt":20},)"
              R"({"id":"d","name":"Tie 2","pairedAt":20.0}])");
    std::vector<std::string> order;
    for (const auto& peer : store.peers()) {
        order.push_back(peer.id);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"b", "c", "d", "a"}));
}

TEST_F(PairingStoreTest, ThreeDevicesPairedAtDifferentTimesAreListedNewestFirst) {
    clock = 100;
    ASSERT_TRUE(store.save("first", "First", secretFrom(1)));
    clock = 300;
    ASSERT_TRUE(store.save("third", "Third", secretFrom(3)));
    clock = 200;
    ASSERT_TRUE(store.save("second", "Second", secretFrom(2)));
    const auto peers = store.peers();
    ASSERT_EQ(peers.size(), 3u);
    EXPECT_EQ(peers[0].id, "third");
    EXPECT_EQ(peers[1].id, "second");
    EXPECT_EQ(peers[2].id, "first");
}

TEST_F(PairingStoreTest, PairingTheSamePhoneAgainReplacesItsSecretAndEntry) {
    clock = 100;
    ASSERT_TRUE(store.save("phone", "Ana", secretFrom(1)));
    ASSERT_TRUE(store.save("other", "Bo", secretFrom(9)));
    EXPECT_EQ(store.secret("phone"), secretFrom(1));

    clock = 200;
    ASSERT_TRUE(store.save("phone", "Ana (new)", secretFrom(2)));
    EXPECT_EQ(store.secret("phone"), secretFrom(2)) << "the cache is updated at once";
    EXPECT_EQ(keychain->items.size(), 2u);
    const auto item = keychain->items.item(service, "phone");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->secret, secretFrom(2));
    EXPECT_EQ(item->label, "Varelo pairing: Ana (new)");
    EXPECT_EQ(store.peers(),
              (std::vector<PairingStore::Peer>{{"phone", "Ana (new)", 200}, {"other", "Bo", 100}}));
}

TEST_F(PairingStoreTest, SecretsFoundInTheKeychainAreServedFromTheCacheAfterwards) {
    ASSERT_TRUE(keychain->items.store(service, "phone", "label", secretFrom(5)));
    EXPECT_EQ(store.secret("phone"), secretFrom(5));
    EXPECT_EQ(store.secret("phone"), secretFrom(5));
    EXPECT_EQ(keychain->reads, 1);

    // What is not found is not cached: a later pairing in another process
    // (or a restored keychain) is seen.
    EXPECT_EQ(store.secret("unknown"), std::nullopt);
    EXPECT_EQ(store.secret("unknown"), std::nullopt);
    EXPECT_EQ(keychain->reads, 3);
}

TEST_F(PairingStoreTest, IdentifiersDifferingInCaseAreDifferentDevices) {
    ASSERT_TRUE(store.save("abc", "Lower", secretFrom(1)));
    ASSERT_TRUE(store.save("ABC", "Upper", secretFrom(2)));
    EXPECT_EQ(store.secret("abc"), secretFrom(1));
    EXPECT_EQ(store.secret("ABC"), secretFrom(2));
    ASSERT_TRUE(store.remove("ABC"));
    EXPECT_EQ(store.secret("abc"), secretFrom(1));
    ASSERT_EQ(store.peers().size(), 1u);
    EXPECT_EQ(store.peers()[0].id, "abc");
}

TEST_F(PairingStoreTest, RemoveDeletesSecretEntryAndCache) {
    ASSERT_TRUE(store.save("phone", "Ana", secretFrom(1)));
    ASSERT_TRUE(store.save("other", "Bo", secretFrom(2)));
    ASSERT_TRUE(store.remove("phone"));
    EXPECT_EQ(store.secret("phone"), std::nullopt);
    EXPECT_FALSE(keychain->items.item(service, "phone"));
    ASSERT_EQ(store.peers().size(), 1u);
    EXPECT_EQ(store.peers()[0].id, "other");

    const std::string before = storedList();
    ASSERT_TRUE(store.remove("never-paired"));
    EXPECT_EQ(storedList(), before);
}

TEST_F(PairingStoreTest, AnUnreadableListReadsEmptyAndTheNextPairingStartsAfresh) {
    for (const char* damaged :
         {"not json", R"({"id":"a","name":"A","pairedAt":1})", R"([{"id":"a","name":"A"}])",
          R"([{"id":1,"name":"A","pairedAt":1}])", R"([{"id":"a","name":"A","pairedAt":"1"}])",
          R"([["a","A",1]])"}) {
        storeList(damaged);
        EXPECT_TRUE(store.peers().empty()) << damaged;
        EXPECT_EQ(storedList(), damaged) << "reading changes nothing";
    }
    ASSERT_TRUE(store.save("phone", "Ana", secretFrom(1)));
    EXPECT_EQ(storedList(), R"([{"id":"phone","name":"Ana","pairedAt":700000000.25}])");
}

TEST_F(PairingStoreTest, RemovingTheListKeyEmptiesTheList) {
    ASSERT_TRUE(store.save("phone", "Ana", secretFrom(1)));
    ASSERT_TRUE(settings->remove(listKey));
    EXPECT_TRUE(store.peers().empty());
}

TEST_F(PairingStoreTest, AKeychainThatRefusesTheSecretIsReportedNotHidden) {
    keychain->refuseWrites = true;
    const auto saved = store.save("phone", "Ana", secretFrom(1));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), PairingStore::Error::keychainFailed);
    // Resumes still work for this run, and the device is listed (so it can
    // be removed and paired again).
    EXPECT_EQ(store.secret("phone"), secretFrom(1));
    EXPECT_EQ(store.peers().size(), 1u);
    EXPECT_EQ(keychain->items.size(), 0u);
}

TEST_F(PairingStoreTest, ADeviceWhoseSecretCannotBeDeletedStaysListed) {
    ASSERT_TRUE(store.save("phone", "Ana", secretFrom(1)));
    keychain->refuseWrites = true;
    const auto removed = store.remove("phone");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), PairingStore::Error::keychainFailed);
    EXPECT_EQ(store.peers().size(), 1u) << "still resumable after a restart, so still shown";

    keychain->refuseWrites = false;
    ASSERT_TRUE(store.remove("phone"));
    EXPECT_TRUE(store.peers().empty());
    EXPECT_EQ(keychain->items.size(), 0u);
}

TEST_F(PairingStoreTest, IdentifiersTheKeychainCannotKeyByNeverReachAnotherDevice) {
    using namespace std::string_view_literals;
    ASSERT_TRUE(store.save("victim", "Victim", secretFrom(1)));
    const auto evil = "victim\0evil"sv;
    EXPECT_EQ(store.save(evil, "Evil", secretFrom(2)).error(), PairingStore::Error::keychainFailed);
    EXPECT_EQ(store.secret("victim"), secretFrom(1));
    EXPECT_EQ(keychain->items.item(service, "victim")->secret, secretFrom(1));
    // Such an entry can still be removed from the list.
    ASSERT_TRUE(store.remove(evil));
    ASSERT_EQ(store.peers().size(), 1u);
    EXPECT_EQ(store.peers()[0].id, "victim");
}

TEST_F(PairingStoreTest, AListThatCannotBeSavedIsReported) {
    settings->setWrites(MemorySettingsStore::Writes::fail);
    const auto saved = store.save("phone", "Ana", secretFrom(1));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), PairingStore::Error::listNotSaved);
    EXPECT_EQ(store.secret("phone"), secretFrom(1));
}

TEST_F(PairingStoreTest, LookupsOnTheServerThreadMeetSavesAndRemovesSafely) {
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread server([&] {
        while (!done) {
            const auto secret = store.secret("phone");
            if (secret && *secret != secretFrom(1) && *secret != secretFrom(2)) {
                ++wrong;
            }
        }
    });
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(store.save("phone", "Ana", secretFrom(1 + i % 2)));
        if (i % 3 == 0) {
            ASSERT_TRUE(store.remove("phone"));
        }
    }
    done = true;
    server.join();
    EXPECT_EQ(wrong, 0);
}

TEST(PairingStoreIdentity, IsCreatedOnceAsAnUpperCaseRandomUuid) {
    test::TemporaryFolder home;
    const auto file = home / "settings.json";
    std::string first;
    {
        FileSettingsStore settings(file);
        first = PairingStore::hostIdentity(settings, settings::hostID);
        EXPECT_EQ(PairingStore::hostIdentity(settings, settings::hostID), first);
    }
    static const std::regex canonical(
        "[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(first, canonical)) << first;

    FileSettingsStore nextRun(file);
    EXPECT_EQ(PairingStore::hostIdentity(nextRun, settings::hostID), first);
    EXPECT_EQ(nextRun.text(settings::hostID), first);

    MemorySettingsStore elsewhere;
    EXPECT_NE(PairingStore::hostIdentity(elsewhere, settings::hostID), first);
}

TEST(PairingStoreIdentity, AnyStoredTextIsKeptAsItIs) {
    MemorySettingsStore settings;
    ASSERT_TRUE(settings.setText(settings::hostID, "my-own-name"));
    EXPECT_EQ(PairingStore::hostIdentity(settings, settings::hostID), "my-own-name");
}

}  // namespace
}  // namespace varelo
