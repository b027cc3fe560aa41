// varelo --headless killed with SIGKILL at random moments around a pairing,
// then started again on the same home: a phone that heard "paired" must be
// let in by the next host, no secret may be stored that the list of paired
// phones does not show, and no half-written secrets file may outlive the
// next start. The host keeps its secrets in the private file (its bus offers no
// keyring); the phone is the real client handshake over loopback.

#include <gmock/gmock.h>
#include <signal.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>

#include "app/HostProcess.h"
#include "link/ServerTesting.h"
#include "varelo/base/ManualExecutor.h"
#include "varelo/testing/TemporaryFolder.h"

namespace varelo::test {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr int rounds = 50;

Json readJson(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        return Json();
    }
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str(), nullptr, false);
}

// The device identifiers with a secret in the private file.
std::set<std::string> storedSecrets(const std::filesystem::path& home) {
    std::set<std::string> accounts;
    const Json items = readJson(home / "data" / "varelo" / "secrets.json");
    if (items.is_object() && items.contains("Orvanta.Varelo.devices")) {
        for (const auto& [account, item] : items["Orvanta.Varelo.devices"].items()) {
            accounts.insert(account);
        }
    }
    return accounts;
}

// The device identifiers in the list of paired phones.
std::set<std::string> listedDevices(const std::filesystem::path& home) {
    std::set<std::string> ids;
    const Json settings = readJson(home / "config" / "varelo" / "settings.json");
    if (!settings.is_object()) {
        return ids;
    }
    for (const auto& [key, value] : settings.items()) {
        if (key.find("Orvanta.Varelo.devices.peers") == std::string::npos) {
            continue;
        }
        // Stored as data: the JSON text of the list, in whatever form the
        // settings file gives data.
        std::string text;
        if (value.is_string()) {
            text = value.get<std::string>();
        } else if (value.is_object() && value.contains("data") && value["data"].is_string()) {
            text = value["data"].get<std::string>();
        }
        const Json list = Json::parse(text, nullptr, false);
        if (list.is_array()) {
            for (const auto& entry : list) {
                ids.insert(entry.value("id", ""));
            }
        }
    }
    return ids;
}

// Files a write left behind: "<name>.XXXXXX" beside the file it replaces.
std::vector<std::string> leftovers(const std::filesystem::path& home) {
    std::vector<std::string> found;
    for (const auto& folder : {home / "config" / "varelo", home / "data" / "varelo"}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            if (name.find(".json.") != std::string::npos &&
                name.find(".corrupt") == std::string::npos) {
                found.push_back(name);
            }
        }
    }
    return found;
}

class HostCrash : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::getenv("VARELO_AVAHI_NETNS") && std::getenv("VARELO_X11"))
            << "run under tests/app/env/with-avahi-and-x11";
    }

    // Runs the phone's I/O until the condition holds or the time is up.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            io.restart();
            io.run_one_for(2ms);
        }
        return true;
    }

    asio::io_context io;
    ManualExecutor clock;
    TemporaryFolder home{"varelo-crash"};
};

TEST_F(HostCrash, AKillAroundAPairingNeverLeavesAPhoneOrASecretTheHostForgot) {
    std::mt19937 random(20261216);
    int acceptedThenKilled = 0;
    int killedBeforeAccepting = 0;
    // Phones told "paired", with their secrets, and the host's identity.
    std::map<std::string, SecretKey> paired;
    std::string hostID;

    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        HostProcess host(HostProcess::Display::none, home.path());
        const auto port = host.port();
        ASSERT_TRUE(port) << host.out() << host.err();

        // The last start tidied what the kill left, and knows every phone it
        // accepted.
        for (const auto& name : leftovers(home.path())) {
            ADD_FAILURE() << name << " was left by a kill and not removed";
        }
        const auto secrets = storedSecrets(home.path());
        const auto listed = listedDevices(home.path());
        for (const auto& account : secrets) {
            EXPECT_TRUE(listed.count(account)) << account << " has a secret but is not listed";
        }
        for (const auto& [deviceID, secret] : paired) {
            TestPhone phone(io, *port, ClientHandshake::resume({deviceID, "Phone"}, hostID, secret),
                            clock);
            phone.hello();
            ASSERT_TRUE(runUntil([&] { return phone.channel || phone.rejected || phone.closed; }));
            EXPECT_TRUE(phone.channel) << deviceID << " was told it is paired but is "
                                       << (phone.rejected ? "unknown" : "shut out");
        }

        // A new phone pairs; the host is killed somewhere around its "y".
        const std::string deviceID = "PHONE-" + std::to_string(round);
        const std::size_t asked = host.out().size();
        TestPhone phone(io, *port, ClientHandshake::pair({deviceID, "Phone"}, std::nullopt),
                        clock);
        phone.hello();
        ASSERT_TRUE(runUntil([&] { return phone.code.has_value(); })) << host.out();
        hostID = phone.handshakeMessages.at(0).as<HandshakeMessage::PairCommit>()->hostID;
        ASSERT_TRUE(host.waitForOutput("[y/N] ", asked)) << host.out();
        phone.confirm(PairingAnswer::allow);
        const auto delay = std::chrono::microseconds(random() % 120'000);
        host.write("y\n");
        const auto killAt = std::chrono::steady_clock::now() + delay;
        [[maybe_unused]] const bool accepted =
            runUntil([&] { return std::chrono::steady_clock::now() >= killAt; }, 1s);
        host.signal(SIGKILL);
        EXPECT_EQ(host.wait(), 128 + SIGKILL);
        ASSERT_TRUE(runUntil([&] { return phone.closed; }));
        if (phone.secret) {
            paired.emplace(deviceID, *phone.secret);
            ++acceptedThenKilled;
        } else {
            ++killedBeforeAccepting;
        }
    }
    // Both sides of the race were met.
    EXPECT_GT(acceptedThenKilled, 0);
    EXPECT_GT(killedBeforeAccepting, 0);
    RecordProperty("acceptedThenKilled", acceptedThenKilled);
    RecordProperty("killedBeforeAccepting", killedBeforeAccepting);
}

}  // namespace
}  // namespace varelo::test
