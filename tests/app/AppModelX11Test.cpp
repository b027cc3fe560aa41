// The application model on the Xvfb desktop of tests/env/with-x11, with the
// real display and permission services: the screen cut into two virtual
// monitors with xrandr, one of which goes away.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/X11TestSupport.h"
#include "varelo/platform/X11DisplayService.h"
#include "varelo/platform/X11PermissionService.h"
#include "varelo/testing/AppTesting.h"

namespace varelo::test {
namespace {

using namespace std::chrono_literals;

class AppModelOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(onTestDesktop());
        ASSERT_EQ(run("xrandr --setmonitor LEFT 1920/508x1080/286+0+0 screen >/dev/null"), 0);
        ASSERT_EQ(run("xrandr --setmonitor RIGHT 1920/508x1080/286+1920+0 none >/dev/null"), 0);
    }
    void TearDown() override {
        (void)run("for m in LEFT RIGHT; do xrandr --delmonitor $m >/dev/null 2>&1; done");
    }

    static std::shared_ptr<AppModel> start(AppHarness& harness) {
        harness.desktopDisplays = std::make_shared<X11DisplayService>(harness.main);
        harness.desktopPermissions = std::make_shared<X11PermissionService>();
        harness.start();
        return harness.model;
    }

    // Runs the model's executor, on whose clock the burst of RandR events
    // settles, until the condition holds; false after 10 s of real time.
    template <typename Condition>
    static bool waitFor(AppHarness& harness, Condition condition) {
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
            harness.main.advance(X11DisplayService::settleDelay);
            std::this_thread::sleep_for(10ms);  // for the X server's events, not a timer
        }
        return true;
    }

    static std::uint32_t idOf(const AppModel& model, const std::string& name) {
        for (const auto& display : model.displays()) {
            if (display.name == name) {
                return display.id;
            }
        }
        return 0;
    }
};

TEST_F(AppModelOnX11, ThePresentationGoesToTheSecondMonitorAndStaysOnTheFirstWhenItGoes) {
    AppHarness harness;
    const auto model = start(harness);
    EXPECT_TRUE(model->isTrusted()) << "Xvfb offers XTEST";
    EXPECT_TRUE(model->canRecordScreen());
    ASSERT_EQ(model->displays().size(), 2u);
    const std::uint32_t left = idOf(*model, "LEFT");
    const std::uint32_t right = idOf(*model, "RIGHT");
    EXPECT_TRUE(model->displays()[0].isMain) << "no monitor is primary: the first is main";
    EXPECT_EQ(model->presentationDisplay(), right);
    const auto phone = harness.connect("Ana");

    ASSERT_EQ(run("xrandr --delmonitor RIGHT >/dev/null"), 0);
    ASSERT_TRUE(waitFor(harness, [&] { return model->presentationDisplay() != right; }));
    EXPECT_EQ(model->presentationDisplay(), left);
    EXPECT_EQ(harness.settings->integer("presentationDisplay"), left);
    EXPECT_EQ(model->overlay()->displayID(), left);
    const auto afterUnplug = only<ServerMessage::Welcome>(harness.sent(phone)).back().info;
    EXPECT_EQ(afterUnplug.presentationDisplay, left);
    ASSERT_EQ(afterUnplug.displays.size(), 1u);
    EXPECT_EQ(afterUnplug.displays[0].width, 1920);

    // Plugged in again, it is listed under its old identifier; the choice
    // made meanwhile stays.
    ASSERT_EQ(run("xrandr --setmonitor RIGHT 1920/508x1080/286+1920+0 none >/dev/null"), 0);
    ASSERT_TRUE(waitFor(harness, [&] { return model->displays().size() == 2; }));
    EXPECT_EQ(idOf(*model, "RIGHT"), right);
    EXPECT_EQ(model->presentationDisplay(), left);
    EXPECT_EQ(only<ServerMessage::Welcome>(harness.sent(phone)).back().info.displays.size(), 2u);

    // A restart keeps the stored choice, since that display is there.
    AppHarness restarted;
    restarted.settings = harness.settings;
    restarted.launchedBefore();
    EXPECT_EQ(start(restarted)->presentationDisplay(), left);
}

}  // namespace
}  // namespace varelo::test
