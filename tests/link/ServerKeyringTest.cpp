// Sessions and the pairing store's keychain: a keyring that is stuck, locked
// or refusing must cost a phone its attempt at most, never its pairing, and
// never hold up the other phones. The real server on loopback, the queue's
// timers on a manual clock.

#include <gmock/gmock.h>

#include "link/ServerTesting.h"
#include "varelo/base/IoExecutor.h"
#include "varelo/link/PairingRequest.h"

using namespace std::chrono_literals;

namespace varelo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using M = HandshakeMessage;

const ClientMessage ping{ClientMessage::Ping{}};

bool pongs(const TestPhone& phone, std::size_t count) {
    std::size_t seen = 0;
    for (const auto& message : phone.messages) {
        seen += message.as<ServerMessage::Pong>() ? 1 : 0;
    }
    return seen >= count;
}

class ServerKeyringTest : public ServerTest {
protected:
    std::vector<std::string> reports() const {
        std::vector<std::string> lines;
        for (const auto& line : delegate->lines) {
            if (line.rfind("state ", 0) != 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // A phone that paired and confirmed, with the user's approval given.
    std::unique_ptr<TestPhone> approvedPairing(const std::string& deviceID) {
        auto phone = pairingPhone(deviceID, "Ana's phone");
        phone->confirm(PairingAnswer::allow);
        delegate->requests.back()->respond(PairingAnswer::allow);
        return phone;
    }
};

// The keychain's thread is real and stuck inside a read, as behind a keyring
// daemon stopped with SIGSTOP.
class StuckKeyringTest : public ServerKeyringTest {
protected:
    void SetUp() override {
        store = PairingStore::create(settings, keychain, keychainThread,
                                     std::string(PairingStore::defaultService),
                                     PairingStore::defaultsKeyFor(PairingStore::defaultService));
        ASSERT_NO_FATAL_FAILURE(startServer());
    }
    // The stuck thread must be let go before it is joined.
    void TearDown() override { keychain->open(); }

    SerialExecutor keychainThread{"test.keychain"};
};

TEST_F(StuckKeyringTest, AStuckResumeIsDroppedAfterItsPatienceWhileOtherPhonesCarryOn) {
    // Both resumed once: their secrets are cached.
    auto talking = connectedPhone("A");
    connectedPhone("C").reset();
    knownDevice("B");

    keychain->close();
    auto stuck = phone(ClientHandshake::resume({"B", "Phone B"}, hostID, knownDevice("B")));
    stuck->hello();
    ASSERT_TRUE(runUntil([&] { return keychain->calls() == 3; })) << "B's read is in the keychain";

    // The established phone's ping and a cached resume go through at once.
    talking->send(ping);
    ASSERT_TRUE(runUntil([&] { return pongs(*talking, 1); }));
    auto cached = connectedPhone("C");
    EXPECT_TRUE(cached->channel);

    // No timer has moved yet: B still waits, and is told nothing.
    pump();
    EXPECT_FALSE(stuck->closed);
    EXPECT_THAT(stuck->handshakeMessages, IsEmpty());
    advance(PairingStore::keychainPatience - 1ms);
    EXPECT_FALSE(stuck->closed);
    queue.advance(1ms);
    ASSERT_TRUE(runUntil([&] { return stuck->closed; }));
    EXPECT_THAT(stuck->handshakeMessages, IsEmpty()) << "closed without a reject";
    EXPECT_EQ(keychain->calls(), 3) << "the keychain's thread is still stuck";

    talking->send(ping);
    ASSERT_TRUE(runUntil([&] { return pongs(*talking, 2); }));
}

// The keyring answers, but cannot tell whether the device is known.
TEST_F(ServerKeyringTest, AKeyringThatCannotTellClosesTheResumeWithoutAReject) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    for (const KeychainError error : {KeychainError::failed, KeychainError::locked}) {
        keychain->failWith(error);
        auto phone = this->phone(ClientHandshake::resume({"K", "Phone"}, hostID, knownDevice("K")));
        phone->hello();
        ASSERT_TRUE(runUntil([&] { return phone->closed; }));
        EXPECT_THAT(phone->handshakeMessages, IsEmpty()) << "not unknownDevice";
        EXPECT_FALSE(phone->rejected);
    }
    keychain->failWith(std::nullopt);
    // After "locked" the keyring is left alone for a while (no prompt at
    // every try of the phone).
    queue.advance(PairingStore::lockedQuiet);
    auto phone = connectedPhone("K");
    EXPECT_TRUE(phone->channel) << "the pairing is intact";
    EXPECT_THAT(reports(), ElementsAre("connected K"));
}

// The acceptance goes out only once both the list and the secret are kept.
TEST_F(ServerKeyringTest, APairingThatCannotBeStoredIsNeverAccepted) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    struct Case {
        const char* name;
        std::function<void(bool)> breakStore;
    };
    const std::vector<Case> cases{
        {"the keyring refuses the secret",
         [&](bool broken) {
             keychain->failWith(broken ? std::optional(KeychainError::failed) : std::nullopt);
         }},
        {"the keyring is locked",
         [&](bool broken) {
             keychain->failWith(broken ? std::optional(KeychainError::locked) : std::nullopt);
         }},
        {"the list cannot be written",
         [&](bool broken) {
             settings->setWrites(broken ? MemorySettingsStore::Writes::fail
                                        : MemorySettingsStore::Writes::succeed);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->lines.clear();
        c.breakStore(true);
        auto phone = approvedPairing("P");
        ASSERT_TRUE(runUntil([&] { return phone->closed; }));
        c.breakStore(false);
        EXPECT_FALSE(phone->secret) << "told it is paired";
        for (const auto& message : phone->handshakeMessages) {
            EXPECT_FALSE(message.as<M::PairAccepted>());
            EXPECT_FALSE(message.as<M::Reject>());
        }
        EXPECT_FALSE(storedSecret("P"));
        EXPECT_THAT(store->peers(), IsEmpty()) << "listed without a secret";
        EXPECT_THAT(reports(), ElementsAre("pairingRequested Ana's phone " + *phone->code));
    }
}

// While the secret is being stored the phone has heard nothing; the moment
// the keychain has it, the list already names the device.
TEST_F(ServerKeyringTest, TheSecretIsStoredListedAndOnlyThenAccepted) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    std::unique_ptr<TestPhone> phone;
    keychain->observe = [&](std::string_view call, std::string_view account) {
        const auto peers = store->peers();
        return std::string(call) + " " + std::string(account) +
               (peers.size() == 1 && peers[0].id == account ? " listed" : " unlisted") +
               (phone->handshakeMessages.size() > 2 ? " answered" : " unanswered");
    };
    phone = approvedPairing("P");
    ASSERT_TRUE(runUntil([&] { return phone->secret.has_value(); }));
    EXPECT_THAT(keychain->seen(), ElementsAre("store P listed unanswered"));
    EXPECT_EQ(*storedSecret("P"), *phone->secret);
}

}  // namespace
}  // namespace varelo::test
