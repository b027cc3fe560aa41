// Which host a command talks to and where it dials, from the known hosts
// and what DNS-SD finds; and the files that remember them.

#include <gmock/gmock.h>

#include "HostFinder.h"
#include "PhoneIdentity.h"
#include "varelo/testing/TemporaryFolder.h"
#include "varelo/testing/TestFiles.h"

namespace varelo::remote {
namespace {

using test::modeOf;
using test::readText;
using test::TemporaryFolder;
using test::writeText;

const KnownHost kStudio{"ID-STUDIO", "Studio", {"192.0.2.7", 5000}};
const KnownHost kAttic{"ID-ATTIC", "Attic", {"192.0.2.9", 6000}};

DiscoveredService service(const std::string& name, const std::string& id,
                          const std::string& address, std::uint16_t port) {
    DiscoveredService s;
    s.instance.name = name;
    s.address = address;
    s.port = port;
    s.txt = {{"id", id}, {"v", "1"}};
    return s;
}

// A network with these services on it, counting how often it is searched.
struct Network {
    Result<std::vector<DiscoveredService>, std::string> services = std::vector<DiscoveredService>{};
    int searches = 0;
    Discovery discovery() {
        return [this] {
            ++searches;
            return services;
        };
    }
};

class HostFinderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Attic used last.
        ASSERT_TRUE(KnownHosts::remember(file_, kStudio).ok());
        ASSERT_TRUE(KnownHosts::remember(file_, kAttic).ok());
        known_ = KnownHosts::load(file_).value();
    }

    Result<PairedTarget, std::string> choose(std::optional<std::string> choice) {
        return choosePairedHost(known_, choice, network_.discovery());
    }

    TemporaryFolder folder_;
    std::filesystem::path file_ = folder_ / "varelo-remote" / "hosts.json";
    KnownHosts known_;
    Network network_;
};

TEST_F(HostFinderTest, ThePairedHostIsFoundByItsIdentityThenAtItsLastAddress) {
    EXPECT_EQ(known_.hosts(), (std::vector{kAttic, kStudio}));
    EXPECT_EQ(modeOf(file_), 0600u);

    // Nothing on the network: the host used last, where it was.
    auto target = choose(std::nullopt);
    EXPECT_EQ(target->host, kAttic);
    EXPECT_EQ(target->addresses, std::vector{kAttic.address});

    // Only Studio is on the network, renamed and moved: it wins, at its new
    // address first.
    network_.services = std::vector{service("Studio #2", "ID-STUDIO", "192.0.2.70", 5001)};
    target = choose(std::nullopt);
    EXPECT_EQ(target->host, kStudio);
    EXPECT_EQ(target->addresses, (std::vector<HostAddress>{{"192.0.2.70", 5001}, kStudio.address}));

    // Both on the network: the one used last.
    network_.services->push_back(service("Attic", "ID-ATTIC", "192.0.2.9", 6000));
    target = choose(std::nullopt);
    EXPECT_EQ(target->host, kAttic);
    EXPECT_EQ(target->addresses, std::vector{kAttic.address});  // once, not twice

    // Avahi missing is no failure: the last address is tried.
    network_.services = fail(std::string("no bus"));
    EXPECT_EQ(choose(std::nullopt)->addresses, std::vector{kAttic.address});
}

TEST_F(HostFinderTest, HostChosesAKnownNameANetworkNameOrAnAddress) {
    EXPECT_EQ(choose("studio")->host, kStudio);  // case does not matter when unambiguous
    EXPECT_EQ(choose("ID-STUDIO")->host, kStudio);

    network_.services = std::vector{service("Studio #2", "ID-STUDIO", "192.0.2.70", 5001),
                                    service("Kitchen", "ID-KITCHEN", "192.0.2.3", 7000)};
    EXPECT_EQ(choose("Studio #2")->host, kStudio);
    EXPECT_EQ(choose("Kitchen").error(),
              "not paired with Kitchen; run varelo-remote pair \"Kitchen\"");
    EXPECT_EQ(choose("Cellar").error(), "host not found: Cellar");

    // An address is dialled as given, with the identity of whoever was there.
    const int searches = network_.searches;
    auto target = choose("192.0.2.7:5000");
    EXPECT_EQ(target->host, kStudio);
    EXPECT_EQ(target->addresses, (std::vector<HostAddress>{{"192.0.2.7", 5000}}));
    EXPECT_EQ(choose("192.0.2.99:1").error(),
              "no paired host is known at 192.0.2.99:1; choose one by name with --host");
    EXPECT_EQ(network_.searches, searches);
}

TEST_F(HostFinderTest, AHostToPairIsAnAddressOrAnAnnouncedName) {
    auto target = chooseHostToPair("[2001:db8::1]:4000", network_.discovery());
    EXPECT_EQ(target->address, (HostAddress{"2001:db8::1", 4000}));
    EXPECT_EQ(target->hostID, std::nullopt);
    EXPECT_EQ(network_.searches, 0);

    EXPECT_EQ(chooseHostToPair("Kitchen", network_.discovery()).error(),
              "host not found: Kitchen (no Varelo host answers on the network)");
    network_.services = std::vector{service("Kitchen", "ID-KITCHEN", "192.0.2.3", 7000),
                                    service("Hall", "ID-HALL", "192.0.2.4", 7000)};
    target = chooseHostToPair("kitchen", network_.discovery());
    EXPECT_EQ(target->name, "Kitchen");
    EXPECT_EQ(target->address, (HostAddress{"192.0.2.3", 7000}));
    EXPECT_EQ(target->hostID, "ID-KITCHEN");
    EXPECT_EQ(chooseHostToPair("Cellar", network_.discovery()).error(),
              "host not found: Cellar (found: Kitchen, Hall)");
}

TEST(LocalFiles, ADamagedFileIsReportedAndLeftAsItIs) {
    TemporaryFolder folder;
    const auto hosts = folder / "hosts.json";
    const auto identity = folder / "identity.json";
    for (const std::string damage : {"{", R"({"hosts":[{"macID":"x"}]})", "[]"}) {
        writeText(hosts, damage);
        EXPECT_THAT(KnownHosts::load(hosts).error(), ::testing::HasSubstr("is damaged"));
        EXPECT_FALSE(KnownHosts::remember(hosts, kStudio).ok());
        EXPECT_EQ(readText(hosts), damage);

        writeText(identity, damage);
        EXPECT_THAT(PhoneIdentity::loadOrCreate(identity, "Box").error(),
                    ::testing::HasSubstr("is damaged; move it away"));
        EXPECT_EQ(readText(identity), damage);
    }
}

TEST(LocalFiles, TheIdentityIsMadeOnceAndKept) {
    TemporaryFolder folder;
    const auto file = folder / "varelo-remote" / "identity.json";
    const auto made = PhoneIdentity::loadOrCreate(file, "studio-laptop").value();
    EXPECT_THAT(made.deviceID,
                ::testing::MatchesRegex(
                    "[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"));
    EXPECT_EQ(made.deviceName, "studio-laptop (varelo-remote)");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    const auto again = PhoneIdentity::loadOrCreate(file, "renamed").value();
    EXPECT_EQ(again.deviceID, made.deviceID);
    EXPECT_EQ(again.deviceName, made.deviceName);
    EXPECT_NE(PhoneIdentity::newDeviceID(), made.deviceID);
}

}  // namespace
}  // namespace varelo::remote
