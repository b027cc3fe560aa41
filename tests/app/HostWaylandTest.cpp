// varelo --headless as a person runs it on a Wayland desktop (headless sway,
// tests/env/with-sway), paired by address and driven by varelo-remote from
// another "terminal": blanking and the laser show on the output as grim
// reads it, and a slide command turns the page of Zathura running natively,
// which the host finds by its app_id and reaches through its own virtual
// keyboard (the host has a session bus of its own, so Zathura's bridge is out
// of its reach and the key is what turns the page).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/ConsolePairing.h"
#include "app/HostProcess.h"
#include "overlay/SwayTestDesktop.h"
#include "remote/CliProcess.h"
#include "varelo/testing/ChildProcess.h"
#include "varelo/testing/SwayTesting.h"
#include "varelo/testing/TemporaryFolder.h"

namespace varelo::test {
namespace {

using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;
using testing::Capture;
using testing::Rgb;

// What grim reads of the output now; empty when it fails.
Capture screen() {
    std::string ppm;
    if (FILE* grim = ::popen("grim -t ppm -o HEADLESS-1 - 2>/dev/null", "r")) {
        char chunk[65536];
        std::size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, grim)) > 0) {
            ppm.append(chunk, got);
        }
        ::pclose(grim);
    }
    return Capture::fromPpm(ppm);
}

struct Probe {
    int x;
    int y;
    Rgb colour;
};

// Whether the output shows every probe within the limit; `seen` says what
// the first probe that did not match showed last.
bool shows(const std::vector<Probe>& probes, std::string* seen,
           std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto end = Clock::now() + limit;
    do {
        const Capture now = screen();
        bool all = now.width > 0;
        for (const auto& probe : probes) {
            if (all && !testing::near(now.at(probe.x, probe.y), probe.colour, 8)) {
                *seen = testing::describe(now.at(probe.x, probe.y)) + " at " +
                        std::to_string(probe.x) + "," + std::to_string(probe.y);
                all = false;
            }
        }
        if (all) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < end);
    return false;
}

// Zathura's page (from 0) as it says on the desktop's session bus; none
// while it has not said.
std::optional<unsigned> zathuraPage(pid_t pid) {
    try {
        auto bus = sdbus::createSessionBusConnection();
        auto proxy = sdbus::createProxy(*bus, "org.pwmt.zathura.PID-" + std::to_string(pid),
                                        "/org/pwmt/zathura");
        return proxy->getProperty("pagenumber").onInterface("org.pwmt.zathura").get<unsigned>();
    } catch (const sdbus::Error&) {
        return std::nullopt;
    }
}

std::optional<unsigned> waitForPage(pid_t pid, std::optional<unsigned> wanted) {
    const auto end = Clock::now() + std::chrono::seconds(15);
    std::optional<unsigned> page;
    do {
        page = zathuraPage(pid);
        if (page && (!wanted || page == wanted)) {
            return page;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < end);
    return page;
}

TEST(HostOnWayland, ThePhoneBlanksPointsAndTurnsTheSlidesOfANativeViewer) {
    std::string why;
    ASSERT_TRUE(onSway(&why)) << why;
    constexpr Rgb background = testing::swayBackground;
    constexpr int w = 1920;
    constexpr int h = 1080;
    std::string seen;
    ASSERT_TRUE(shows({{10, 10, background}}, &seen)) << seen;

    unwindLeaksFullyInChildren();
    TemporaryFolder home("varelo-host");
    HostProcess host(HostProcess::Display::wayland, home.path(), HostProcess::Discovery::none);
    ASSERT_TRUE(host.started());
    const auto port = host.listeningPort();
    ASSERT_TRUE(port) << host.out() << host.err();
    EXPECT_THAT(host.err(), HasSubstr("display server: Wayland, every protocol offered"));
    CliUser user;
    pairAtTheConsole(host, user, *port);

    {
        CliProcess phone(user, {});
        const auto whole = [&](Rgb colour) {
            return std::vector<Probe>{
                {0, 0, colour}, {w / 2, h / 2, colour}, {w - 1, h - 1, colour}};
        };
        const struct {
            const char* line;
            const char* statusSays;
            std::vector<Probe> probes;
        } cases[] = {
            {"blank black", "blanked black", whole({0, 0, 0})},
            {"blank white", "blanked white", whole({255, 255, 255})},
            {"blank none", nullptr, whole(background)},
        };
        for (const auto& step : cases) {
            SCOPED_TRACE(step.line);
            phone.write(std::string(step.line) + "\n");
            if (step.statusSays != nullptr) {
                EXPECT_TRUE(phone.waitForOutput(step.statusSays)) << phone.out();
            }
            EXPECT_TRUE(shows(step.probes, &seen)) << seen;
        }

        // The laser's red ring, 9 points out from where the phone points.
        phone.write("pointer laser 0.25 0.5 --hold 3\n");
        const int x = w / 4;
        const int y = h / 2;
        EXPECT_TRUE(shows({{x + 9, y, {0xff, 0x2e, 0x29}}}, &seen)) << seen;
        EXPECT_TRUE(shows({{x + 80, y, background}, {x, y + 80, background}}, &seen))
            << "the audience sees the desktop around the dot: " << seen;
        EXPECT_TRUE(shows({{x + 9, y, background}}, &seen))
            << "the laser goes when the gesture ends: " << seen;
        phone.write("quit\n");
        EXPECT_TRUE(phone.waitForExit()) << phone.out();
    }

    ChildProcess zathura;
    ASSERT_TRUE(
        zathura.start({"/usr/bin/zathura", VARELO_TEST_DATA "/deck.pdf"}, desktopEnvironment()));
    ASSERT_TRUE(focusWindow("org.pwmt.zathura", std::chrono::seconds(20)));
    ASSERT_EQ(waitForPage(zathura.pid(), std::nullopt), 0u) << zathura.err();

    const auto next = user.run({"next"});
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_EQ(waitForPage(zathura.pid(), 1u), 1u) << host.err();

    host.signal(SIGINT);
    EXPECT_EQ(host.wait(), 0) << host.err();
}

}  // namespace
}  // namespace varelo::test
