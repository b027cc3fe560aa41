// varelo on the headless sway of tests/env/with-sway, as a person starts it:
// Qt on its Wayland platform, the compositor's displays, and, with no tray
// on that desktop, the menu as a window of its own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ui/GuiProcess.h"
#include "varelo/testing/SwayTesting.h"

namespace varelo::test {
namespace {

// Polls sway's window tree for a window of ours with that title.
bool waitForSwayWindow(const std::string& title) {
    const std::string query = "swaymsg -t get_tree | grep -c '\"name\": \"" + title + "\"'";
    for (int i = 0; i < 100; ++i) {
        if (shell(query + " || true").starts_with("0") == false) {
            return true;
        }
        shell("sleep 0.1");
    }
    return false;
}

TEST(WaylandDesktop, StartsOnWaylandShowsTheMenuWindowAndQuitsWhenItCloses) {
    ASSERT_NE(std::getenv("VARELO_SWAY"), nullptr) << "run under tests/env/with-sway";
    unwindLeaksFullyInChildren();
    GuiHome home;
    GuiProcess host(home, "host");
    ASSERT_TRUE(host.waitForLog("display server: Wayland, every protocol offered")) << host.log();
    EXPECT_TRUE(host.waitForLog("Qt's wayland platform")) << host.log();
    ASSERT_TRUE(host.waitForLog("no system tray: the menu is a window of its own")) << host.log();
    EXPECT_TRUE(host.waitForLog("menu shows header, network, paired, switches, footer"))
        << host.log();
    ASSERT_TRUE(waitForSwayWindow("Varelo")) << shell("swaymsg -t get_tree");

    // Closed as the compositor closes a window: the host quits.
    shell("swaymsg '[app_id=\"io.varelo.Varelo\" title=\"^Varelo$\"] kill' >/dev/null");
    EXPECT_EQ(host.wait(), 0) << host.log();
}

}  // namespace
}  // namespace varelo::test
