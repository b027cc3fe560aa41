// varelo --headless on a desktop whose only way in is the portals
// (tests/env/with-gnome: headless mutter, and the real xdg-desktop-portal
// with the tests' own back-end in place of GNOME's dialog), paired by address
// and driven by varelo-remote: started in a terminal it asks the desktop for
// keys, a phone's slide command reaches the desktop as a key through the
// portal, a blank is answered with why nothing can be drawn there and never
// reported done, and the next start asks the desktop again by itself (Debian
// 12's portal keeps no consent) so that keys work again with nobody at the
// terminal.

#include <X11/keysym.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/ConsolePairing.h"
#include "app/HostProcess.h"
#include "portal/PortalTestBackend.h"
#include "remote/CliProcess.h"
#include "varelo/testing/ChildProcess.h"
#include "varelo/testing/SwayTesting.h"
#include "varelo/testing/TemporaryFolder.h"

namespace varelo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Key = PortalTestBackend::Key;

constexpr Key down{XK_Right, 1};
constexpr Key up{XK_Right, 0};

bool wrapped(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && std::string(value) == "1";
}

// Waits until the back-end has seen `count` key events; false after 10 s.
bool keysArrive(PortalTestBackend& backend, std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (backend.keys().size() < count) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

TEST(HostOnGnome, KeysGoThroughThePortalOnceAllowedAndAgainAfterARestart) {
    ASSERT_TRUE(wrapped("VARELO_MUTTER") && wrapped("VARELO_PORTAL"))
        << "run under tests/env/with-gnome";
    unwindLeaksFullyInChildren();
    TemporaryFolder home("varelo-host");
    PortalTestBackend backend;
    CliUser user;
    const auto startHost = [&] {
        return std::make_unique<HostProcess>(HostProcess::Display::wayland, home.path(),
                                             HostProcess::Discovery::none,
                                             HostProcess::SessionBus::inherited);
    };
    const std::string asking = "asking your desktop to let Varelo press keys: answer its dialog\n";
    const std::string reach = "key strokes reach the desktop\n";

    auto host = startHost();
    ASSERT_TRUE(host->started());
    const auto port = host->listeningPort();
    ASSERT_TRUE(port) << host->out() << host->err();
    EXPECT_THAT(host->err(), HasSubstr("key strokes go through the desktop portal"));
    ASSERT_TRUE(host->waitForOutput(asking)) << host->out() << host->err();
    ASSERT_TRUE(host->waitForOutput(reach, host->out().find(asking))) << host->out();
    EXPECT_THAT(backend.calls(), ElementsAre("CreateSession", "SelectDevices", "Start"));
    pairAtTheConsole(*host, user, *port);

    {
        CliProcess phone(user, {});
        phone.write("blank black\n");
        EXPECT_TRUE(phone.waitForOutput(
            "The screen can’t be drawn on: this desktop lets no program draw above the others."))
            << phone.out();
        phone.write("quit\n");
        EXPECT_TRUE(phone.waitForExit()) << phone.out();
        EXPECT_THAT(phone.out(), Not(HasSubstr("blanked")));
    }

    auto next = user.run({"next"});
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    ASSERT_TRUE(keysArrive(backend, 2)) << host->err();
    EXPECT_THAT(backend.keys(), ElementsAre(down, up));

    host->signal(SIGINT);
    EXPECT_EQ(host->wait(), 0) << host->err();

    // The session ended with the host. The next start: the user's earlier
    // yes asks the desktop again, once, with nobody typing anything.
    host = startHost();
    ASSERT_TRUE(host->started());
    ASSERT_TRUE(host->waitForOutput(reach)) << host->out() << host->err();
    EXPECT_THAT(backend.calls(), ElementsAre("CreateSession", "SelectDevices", "Start", "Close",
                                             "CreateSession", "SelectDevices", "Start"));
    next = user.run({"next"});
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    ASSERT_TRUE(keysArrive(backend, 4)) << host->err();
    EXPECT_THAT(backend.keys(), ElementsAre(down, up, down, up));

    host->signal(SIGINT);
    EXPECT_EQ(host->wait(), 0) << host->err();
}

}  // namespace
}  // namespace varelo::test
