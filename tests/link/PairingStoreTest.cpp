/*
 * Tests PairingStore, which keeps a JSON list of paired devices in the settings and their secrets
 * in a keychain, with a cache of secrets in front. Most tests use a fixture whose two manual
 * executors stand for the keychain's thread and the caller's thread, so a request is answered when
 * the helper runs both. The tests pin down the order of list and keychain writes, what is rolled
 * back on failure, how long a locked keychain is left alone, and how the host identity persists.
 * One test runs a real keychain thread to check timeouts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "varelo/link/PairingStore.h"
#include "varelo/platform/FileSettingsStore.h"
#include "varelo/platform/SettingsKeys.h"
#include "varelo/base/IoExecutor.h"
#include "varelo/base/ManualExecutor.h"
#include "varelo/testing/GatedKeychain.h"
#include "varelo/testing/MemorySettingsStore.h"
#include "varelo/testing/TemporaryFolder.h"

namespace varelo {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using Secret = PairingStore::Secret;

constexpr std::string_view service = "Orvanta.Varelo.devices";
constexpr std::string_view listKey = "Orvanta.Varelo.devices.peers";

// Fills the secret with consecutive bytes, so secretFrom(1) is 1, 2, 3 and so on, wrapping after
// 255. Different first values give different secrets.
Secret secretFrom(std::uint8_t first) {
    Secret secret{};
    const auto bytes = secret.mutableBytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return secret;
}

using Error = PairingStore::Error;

// The store with its keychain thread and its caller's thread under the
// test's hand. The helpers ask, run both, and return the answer.
class PairingStoreTest : public ::testing::Test {
protected:
    // Shared with the store, so a test can read or change the settings and the keychain behind its
    // back.
    std::shared_ptr<MemorySettingsStore> settings = std::make_shared<MemorySettingsStore>();
    std::shared_ptr<GatedKeychain> keychain = std::make_shared<GatedKeychain>();
    // Work posted here waits until runPending, which makes the order of steps repeatable.
    ManualExecutor keychainQueue;
    // Answers arrive here, and advancing it also moves the time by which the store measures its
    // waits.
    ManualExecutor caller;
    // Seconds since 2001-01-01 that the store's clock shows.
    double clock = 700'000'000.25;
    // Declared after the members it is built from, so that they exist when it is created and
    // outlive it in the fixture. The lambda reads clock at the time of the call, so a test can
    // change the date between two pairings.
    std::shared_ptr<PairingStore> store =
        PairingStore::create(settings, keychain, keychainQueue, std::string(service),
                             std::string(listKey), [this] {
                                 // The cast drops what the system clock cannot represent. The
                                 // quarter second in the default value survives it, which is why
                                 // the tests expect exactly 700000000.25.
                                 return system_clock::time_point(
                                     sys_days(2001y / 1 / 1) +
                                     duration_cast<system_clock::duration>(duration<double>(clock)));
                             });

    // The keychain's work runs first because it is what posts the answer to the caller. If none
    // came, the failure is recorded and an error is returned in its place, so the optional is not
    // read while empty.
    template <typename Answer>
    Answer answered(std::optional<Answer>& answer) {
        keychainQueue.runPending();
        caller.runPending();
        EXPECT_TRUE(answer) << "no answer";
        return answer ? std::move(*answer) : Answer(fail(Error::keychainNotAnswering));
    }
    Result<void, Error> save(std::string_view id, std::string_view name, const Secret& secret) {
        std::optional<Result<void, Error>> answer;
        store->save(std::string(id), std::string(name), secret, caller,
                    [&](Result<void, Error> done) { answer = std::move(done); });
        return answered(answer);
    }
    Result<void, Error> remove(std::string_view id) {
        std::optional<Result<void, Error>> answer;
        store->remove(std::string(id), caller,
                      [&](Result<void, Error> done) { answer = std::move(done); });
        return answered(answer);
    }
    // Returns the raw answer, for tests that expect an error; secret() below treats an error as a
    // test failure.
    PairingStore::Found lookup(std::string_view id) {
        std::optional<PairingStore::Found> answer;
        store->secret(std::string(id), caller,
                      [&](PairingStore::Found found) { answer = std::move(found); });
        return answered(answer);
    }
    // The secret, none when absent or when the keychain could not tell.
    std::optional<Secret> secret(std::string_view id) {
        auto found = lookup(id);
        EXPECT_TRUE(found.ok()) << id;
        return found ? *found : std::nullopt;
    }

    std::string storedList() const {
        // The placeholder keeps a missing key apart from a stored empty list, which is "[]".
        const auto data = settings->data(listKey);
        return data ? std::string(data->begin(), data->end()) : "<absent>";
    }
    void storeList(std::string_view json) {
        // ASSERT leaves only this helper, so the test would go on with the previous list.
        ASSERT_TRUE(settings->setData(listKey, SettingsStore::Data(json.begin(), json.end())));
    }
};

// The curly apostrophe must be stored as plain UTF-8 and not as an escape. Removing the last
// device leaves an empty array and keeps the key.
TEST_F(PairingStoreTest, TheListIsStoredAsCompactJsonWithReferenceDates) {
    ASSERT_TRUE(save("5E1F0C2A-7B3D-4C8E-9F60-A1B2C3D4E5F6", "Ana’s phone", secretFrom(1)));
    EXPECT_EQ(storedList(), R"([{"id":"5E1F0C2A-7B3D-4C8E-9F60-A1B2C3D4E5F6","name":"Ana’s phone",)"
                            R"("pairedAt":700000000.25}])");
    EXPECT_EQ(store->peers(),
              (std::vector<PairingStore::Peer>{
                  {"5E1F0C2A-7B3D-4C8E-9F60-A1B2C3D4E5F6", "Ana’s phone", 700000000.25}}));

    ASSERT_TRUE(remove("5E1F0C2A-7B3D-4C8E-9F60-A1B2C3D4E5F6"));
    EXPECT_EQ(storedList(), "[]");
}

TEST_F(PairingStoreTest, ReferenceDatesCountFrom2001InUtc) {
    EXPECT_EQ(PairingStore::referenceSeconds(sys_days(2001y / 1 / 1)), 0.0);
    // From 2001 to 2024 there are 23 * 365 + 5 leap days = 8400 days, and 8400 * 86400 =
    // 725760000.
    EXPECT_EQ(PairingStore::referenceSeconds(sys_days(2024y / 1 / 1) + 250ms), 725760000.25);
    // Dates before the reference are negative; they are not clamped to zero.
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
    for (const auto& peer : store->peers()) {
        order.push_back(peer.id);
    }
    // b has 30.5 and a has 10. c and d both have 20, written as 20 and 20.0, so they must compare
    // equal and stay in stored order.
    EXPECT_EQ(order, (std::vector<std::string>{"b", "c", "d", "a"}));
}

TEST_F(PairingStoreTest, ThreeDevicesPairedAtDifferentTimesAreListedNewestFirst) {
    // The dates go 100, 300, 200, so neither the order of saving nor its reverse would pass.
    clock = 100;
    ASSERT_TRUE(save("first", "First", secretFrom(1)));
    clock = 300;
    ASSERT_TRUE(save("third", "Third", secretFrom(3)));
    clock = 200;
    ASSERT_TRUE(save("second", "Second", secretFrom(2)));
    const auto peers = store->peers();
    ASSERT_EQ(peers.size(), 3u);
    EXPECT_EQ(peers[0].id, "third");
    EXPECT_EQ(peers[1].id, "second");
    EXPECT_EQ(peers[2].id, "first");
}

TEST_F(PairingStoreTest, PairingTheSamePhoneAgainReplacesItsSecretAndEntry) {
    clock = 100;
    ASSERT_TRUE(save("phone", "Ana", secretFrom(1)));
    ASSERT_TRUE(save("other", "Bo", secretFrom(9)));
    EXPECT_EQ(secret("phone"), secretFrom(1));

    clock = 200;
    ASSERT_TRUE(save("phone", "Ana (new)", secretFrom(2)));
    EXPECT_EQ(secret("phone"), secretFrom(2)) << "the cache is updated at once";
    // Two devices, two items: the second pairing of "phone" overwrote its item and left no old
    // secret behind.
    EXPECT_EQ(keychain->items.size(), 2u);
    const auto item = keychain->items.item(service, "phone");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->secret, secretFrom(2));
    EXPECT_EQ(item->label, "Varelo pairing: Ana (new)");
    EXPECT_EQ(store->peers(),
              (std::vector<PairingStore::Peer>{{"phone", "Ana (new)", 200}, {"other", "Bo", 100}}));
}

TEST_F(PairingStoreTest, SecretsFoundInTheKeychainAreServedFromTheCacheAfterwards) {
    // Put straight into the items, so the store has not cached it and the call count stays at
    // zero.
    ASSERT_TRUE(keychain->items.store(service, "phone", "label", secretFrom(5)));
    EXPECT_EQ(secret("phone"), secretFrom(5));
    EXPECT_EQ(secret("phone"), secretFrom(5));
    // Two lookups, one call: the second came from the cache.
    EXPECT_EQ(keychain->calls(), 1);

    // What is not found is not cached: a later pairing in another process
    // (or a restored keychain) is seen.
    EXPECT_EQ(secret("unknown"), std::nullopt);
    EXPECT_EQ(secret("unknown"), std::nullopt);
    // Each of the two misses asked the keychain again, 1 + 2 = 3.
    EXPECT_EQ(keychain->calls(), 3);
}

TEST_F(PairingStoreTest, IdentifiersDifferingInCaseAreDifferentDevices) {
    ASSERT_TRUE(save("abc", "Lower", secretFrom(1)));
    ASSERT_TRUE(save("ABC", "Upper", secretFrom(2)));
    EXPECT_EQ(secret("abc"), secretFrom(1));
    EXPECT_EQ(secret("ABC"), secretFrom(2));
    // Removing one spelling must leave the other's secret and list entry in place.
    ASSERT_TRUE(remove("ABC"));
    EXPECT_EQ(secret("abc"), secretFrom(1));
    ASSERT_EQ(store->peers().size(), 1u);
    EXPECT_EQ(store->peers()[0].id, "abc");
}

TEST_F(PairingStoreTest, RemoveDeletesSecretEntryAndCache) {
    ASSERT_TRUE(save("phone", "Ana", secretFrom(1)));
    ASSERT_TRUE(save("other", "Bo", secretFrom(2)));
    ASSERT_TRUE(remove("phone"));
    // A secret left in the cache would still be found here although its keychain item is gone.
    EXPECT_EQ(secret("phone"), std::nullopt);
    EXPECT_FALSE(keychain->items.item(service, "phone"));
    ASSERT_EQ(store->peers().size(), 1u);
    EXPECT_EQ(store->peers()[0].id, "other");

    const std::string before = storedList();
    // Removing an unknown device succeeds and leaves the list byte for byte as it was.
    ASSERT_TRUE(remove("never-paired"));
    EXPECT_EQ(storedList(), before);
}

TEST_F(PairingStoreTest, AnUnreadableListReadsEmptyAndTheNextPairingStartsAfresh) {
    // The cases are text that is not JSON, an object in place of the array, a missing date, a
    // numeric id, a date given as text, and an entry that is an array.
    for (const char* damaged :
         {"not json", R"({"id":"a","name":"A","pairedAt":1})", R"([{"id":"a","name":"A"}])",
          R"([{"id":1,"name":"A","pairedAt":1}])", R"([{"id":"a","name":"A","pairedAt":"1"}])",
          R"([["a","A",1]])"}) {
        storeList(damaged);
        EXPECT_TRUE(store->peers().empty()) << damaged;
        EXPECT_EQ(storedList(), damaged) << "reading changes nothing";
    }
    ASSERT_TRUE(save("phone", "Ana", secretFrom(1)));
    // The save replaces the damaged text, so nothing of the last case is carried over.
    EXPECT_EQ(storedList(), R"([{"id":"phone","name":"Ana","pairedAt":700000000.25}])");
}

TEST_F(PairingStoreTest, RemovingTheListKeyEmptiesTheList) {
    ASSERT_TRUE(save("phone", "Ana", secretFrom(1)));
    // Removed behind the store's back, so peers() has to read the settings again and not a copy of
    // its own.
    ASSERT_TRUE(settings->remove(listKey));
    EXPECT_TRUE(store->peers().empty());
}

TEST_F(PairingStoreTest, ASecretTheKeychainRefusesLeavesTheListAndTheOldPairingAsTheyWere) {
    clock = 100;
    ASSERT_TRUE(save("phone", "Ana", secretFrom(1)));
    const std::string before = storedList();
    // Runs both errors on the same store, so the second round also shows that the first left
    // nothing behind.
    for (const auto& [error, expected] : {std::pair(KeychainError::failed, Error::keychainFailed),
                                         std::pair(KeychainError::locked, Error::keychainLocked)}) {
        keychain->failWith(error);
        clock = 200;
        const auto replaced = save("phone", "Ana (new)", secretFrom(2));
        ASSERT_FALSE(replaced);
        EXPECT_EQ(replaced.error(), expected);
        const auto added = save("other", "Bo", secretFrom(3));
        ASSERT_FALSE(added);
        // The entry is written before the keychain is asked, so a refusal has to undo it: "other"
        // disappears, and "phone" gets back its old name and its date of 100.
        EXPECT_EQ(storedList(), before) << "no entry without its secret";
        keychain->failWith(std::nullopt);
        EXPECT_EQ(secret("phone"), secretFrom(1)) << "the phone was never told of the new one";
        // No time has passed since the save was refused, and this lookup must still get an answer.
        // A locked answer to a save therefore does not start the quiet period that one to a lookup
        // does.
        EXPECT_EQ(secret("other"), std::nullopt) << "nothing cached";
    }
}

// A crash between any two steps must leave no secret without its list
// entry: the entry is written before the secret is stored, and deleted only
// after the secret is.
TEST_F(PairingStoreTest, TheListNamesEveryDeviceWhoseSecretIsBeingStoredOrDeleted) {
    // Runs during the keychain call and reads the list as it is at that moment, so the recorded
    // text shows which of the two was written first.
    keychain->observe = [this](std::string_view call, std::string_view account) {
        return std::string(call) + " " + std::string(account) + " listed=" +
               (storedList().find(std::string(account)) != std::string::npos ? "yes" : "no");
    };
    ASSERT_TRUE(save("phone", "Ana", secretFrom(1)));
    ASSERT_TRUE(remove("phone"));
    // On a save the entry is already there when the secret is stored; on a removal it is still
    // there when the secret is deleted.
    EXPECT_EQ(keychain->seen(),
              (std::vector<std::string>{"store phone listed=yes", "remove phone listed=yes"}));
    EXPECT_EQ(storedList(), "[]");
}

TEST_F(PairingStoreTest, ADeviceWhoseSecretCannotBeDeletedStaysListed) {
    ASSERT_TRUE(save("phone", "Ana", secretFrom(1)));
    keychain->failWith(KeychainError::failed);
    const auto removed = remove("phone");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), PairingStore::Error::keychainFailed);
    EXPECT_EQ(store->peers().size(), 1u) << "still resumable after a restart, so still shown";

    keychain->failWith(std::nullopt);
    // The entry that stayed behind is what allows the removal to be repeated, and this time it
    // clears both places.
    ASSERT_TRUE(remove("phone"));
    EXPECT_TRUE(store->peers().empty());
    EXPECT_EQ(keychain->items.size(), 0u);
}

TEST_F(PairingStoreTest, IdentifiersTheKeychainCannotKeyByNeverReachAnotherDevice) {
    using namespace std::string_view_literals;
    ASSERT_TRUE(save("victim", "Victim", secretFrom(1)));
    // The sv suffix keeps the zero byte and what follows it. Read as a C string, the identifier
    // would end there and name "victim".
    const auto evil = "victim\0evil"sv;
    EXPECT_EQ(save(evil, "Evil", secretFrom(2)).error(), Error::keychainFailed);
    EXPECT_EQ(secret(evil), std::nullopt);
    EXPECT_EQ(secret("victim"), secretFrom(1));
    EXPECT_EQ(keychain->items.item(service, "victim")->secret, secretFrom(1));
    // Counts as removing an unknown device: it succeeds, and the victim's entry and secret must
    // survive it.
    ASSERT_TRUE(remove(evil));
    ASSERT_EQ(store->peers().size(), 1u);
    EXPECT_EQ(store->peers()[0].id, "victim");
}

// The list comes first in a save, so when writing it fails the keychain must not have been
// touched.
TEST_F(PairingStoreTest, AListThatCannotBeWrittenStopsTheSaveBeforeTheKeychain) {
    settings->setWrites(MemorySettingsStore::Writes::fail);
    const auto saved = save("phone", "Ana", secretFrom(1));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), Error::listNotSaved);
    EXPECT_EQ(keychain->items.size(), 0u);
    EXPECT_EQ(secret("phone"), std::nullopt);
    EXPECT_TRUE(store->peers().empty()) << "not even for this run";
}

TEST_F(PairingStoreTest, AKeyringThatCannotTellIsNotAnUnknownDevice) {
    ASSERT_TRUE(keychain->items.store(service, "phone", "label", secretFrom(1)));
    // The order matters: after a locked answer the store stops asking for a while, so with locked
    // first the second round would get keychainLocked again.
    for (const auto& [error, expected] : {std::pair(KeychainError::failed, Error::keychainFailed),
                                         std::pair(KeychainError::locked, Error::keychainLocked)}) {
        keychain->failWith(error);
        const auto found = lookup("phone");
        ASSERT_FALSE(found.ok());
        EXPECT_EQ(found.error(), expected);
    }
    keychain->failWith(std::nullopt);
    // Ends the quiet period begun by the locked answer; without this the lookup would still be
    // refused.
    caller.advance(PairingStore::lockedQuiet);
    EXPECT_EQ(secret("phone"), secretFrom(1)) << "nothing was cached meanwhile";
}

// A dismissed unlock prompt must not come back at every try of a phone.
TEST_F(PairingStoreTest, AfterALockedAnswerTheKeyringIsLeftAloneForAWhileButCachedSecretsAnswer) {
    ASSERT_TRUE(keychain->items.store(service, "phone", "label", secretFrom(1)));
    // Saving also puts the secret in the cache, which is what lets "known" be answered below while
    // the keychain is locked.
    ASSERT_TRUE(save("known", "Bo", secretFrom(2)));
    keychain->failWith(KeychainError::locked);
    ASSERT_EQ(lookup("phone").error(), Error::keychainLocked);
    const int asked = keychain->calls();

    // One second short of the period, so the refusal must come from the store itself, as the
    // unchanged call count shows.
    caller.advance(PairingStore::lockedQuiet - 1s);
    EXPECT_EQ(lookup("phone").error(), Error::keychainLocked);
    EXPECT_EQ(keychain->calls(), asked) << "no new prompt";
    EXPECT_EQ(secret("known"), secretFrom(2));

    keychain->failWith(std::nullopt);
    // Reaches exactly lockedQuiet in total, and from that moment the keychain is asked again.
    caller.advance(1s);
    EXPECT_EQ(secret("phone"), secretFrom(1));
    EXPECT_EQ(keychain->calls(), asked + 1);
}

// The keychain's thread is real here, and stuck inside a call.
TEST(PairingStoreWithAStuckKeyring, CallsRunOutOfPatienceWhileCachedSecretsStillAnswerAtOnce) {
    auto settings = std::make_shared<MemorySettingsStore>();
    auto keychain = std::make_shared<GatedKeychain>();
    ASSERT_TRUE(keychain->items.store(service, "cached", "label", secretFrom(1)));
    ASSERT_TRUE(keychain->items.store(service, "stuck", "label", secretFrom(2)));
    // Only the keychain's thread is real. The caller stays manual, so the patience runs out by
    // advance and not by waiting.
    ManualExecutor caller;
    SerialExecutor keychainThread("test.keychain");
    const auto store = PairingStore::create(settings, keychain, keychainThread,
                                            std::string(service), std::string(listKey));
    std::vector<std::string> answers;
    const auto note = [&](std::string name) {
        // The name is copied because the returned callback outlives this call; answers is shared
        // so that the order of arrival can be checked.
        return [&answers, name](PairingStore::Found found) {
            answers.push_back(name + ": " +
                              (found ? (*found ? "found" : "absent")
                                     : std::string(PairingStore::describe(found.error()))));
        };
    };
    store->secret("cached", caller, note("cached"));
    ASSERT_TRUE(keychain->waitForCalls(1));
    // Let the answer reach the caller.
    for (int i = 0; i < 1000 && answers.empty(); ++i) {
        caller.runPending();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(answers, std::vector<std::string>{"cached: found"});

    // From here on a call blocks inside the keychain until open().
    keychain->close();
    store->secret("stuck", caller, note("stuck"));
    // Makes sure the thread is held inside the call before the clock moves; otherwise the save
    // below might not be queued behind it.
    ASSERT_TRUE(keychain->waitForCalls(2));
    caller.advance(PairingStore::keychainPatience / 2);
    store->save("new", "New", secretFrom(3), caller, [&](Result<void, Error> saved) {
        answers.push_back(std::string("save: ") +
                          (saved ? "saved" : std::string(PairingStore::describe(saved.error()))));
    });
    store->secret("cached", caller, note("cached again"));
    caller.runPending();
    EXPECT_EQ(answers.back(), "cached again: found") << "the cache needs no keychain";

    // A full patience P has now passed since "stuck" was asked, but only P/2 for the save, so just
    // the lookup times out here.
    caller.advance(PairingStore::keychainPatience / 2);
    EXPECT_EQ(answers.back(), "stuck: the keychain is not answering");
    // Now at 1.5 P, with the save asked at P/2. Its patience runs from the request, not from the
    // moment the thread takes it up.
    caller.advance(PairingStore::keychainPatience / 2);
    EXPECT_EQ(answers.back(), "save: the keychain is not answering") << "queued behind, and out of time too";
    EXPECT_EQ(keychain->calls(), 2) << "the thread is still stuck in the first call";

    // The keyring wakes: the late answers are dropped, the work is done.
    keychain->open();
    // The third call is the queued save reaching the keychain once the stuck lookup has returned.
    ASSERT_TRUE(keychain->waitForCalls(3));
    const auto answeredSoFar = answers.size();
    for (int i = 0; i < 1000 && !keychain->items.item(service, "new"); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    // Gives late answers their chance to run, so that the unchanged count means they were dropped
    // and not merely still waiting.
    caller.runPending();
    EXPECT_EQ(answers.size(), answeredSoFar);
    // A save reported as not answered can still take effect afterwards, so a timeout does not mean
    // that nothing was stored.
    EXPECT_TRUE(keychain->items.item(service, "new"));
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
    // The fixed 4 is the UUID version for random identifiers, and the digit 8, 9, A or B carries
    // the variant.
    static const std::regex canonical(
        "[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(first, canonical)) << first;

    FileSettingsStore nextRun(file);
    EXPECT_EQ(PairingStore::hostIdentity(nextRun, settings::hostID), first);
    EXPECT_EQ(nextRun.text(settings::hostID), first);

    MemorySettingsStore elsewhere;
    // A store without an identity gets a new one, so the value is not derived from the machine or
    // the key.
    EXPECT_NE(PairingStore::hostIdentity(elsewhere, settings::hostID), first);
}

// The stored text need not look like a UUID; replacing it would give the host a new identity.
TEST(PairingStoreIdentity, AnyStoredTextIsKeptAsItIs) {
    MemorySettingsStore settings;
    ASSERT_TRUE(settings.setText(settings::hostID, "my-own-name"));
    EXPECT_EQ(PairingStore::hostIdentity(settings, settings::hostID), "my-own-name");
}

}  // namespace
}  // namespace varelo
