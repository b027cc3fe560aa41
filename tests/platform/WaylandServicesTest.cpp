// The Wayland connection, displays and permissions on the headless sway of
// tests/env/with-sway, started with two outputs: HEADLESS-1 at 0,0 and
// HEADLESS-2 at 1920,0, both 1920x1080. Events are read with round trips,
// timers run on a manual clock.
//
// sway 1.7's headless outputs can be made (create_output) and rescaled, but
// not taken away: disabling one fails to commit, and unplug came with sway
// 1.8. Outputs that go are therefore not driven here.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "varelo/base/ManualExecutor.h"
#include "varelo/platform/wayland/WaylandConnection.h"
#include "varelo/platform/wayland/WaylandDisplayService.h"
#include "varelo/platform/wayland/WaylandPermissionService.h"

namespace varelo {
namespace {

// Events are read by roundtrip(), so the main loop's watch never fires.
class IdleWatch final : public ReadableWatch {
public:
    void wait(std::function<void()>) override {}
    void cancel() override {}
};

std::unique_ptr<ReadableWatch> idleWatch(int) {
    return std::make_unique<IdleWatch>();
}

int swaymsg(const std::string& command) {
    return std::system(("swaymsg '" + command + "' >/dev/null").c_str());
}

struct GlobalLog : WaylandGlobalObserver {
    void globalAdded(const WaylandGlobal& global) override { added.push_back(global.interface); }
    void globalRemoved(const WaylandGlobal& global) override {
        removed.push_back(global.interface);
    }
    std::vector<std::string> added;
    std::vector<std::string> removed;
};

struct ChangeCount : ScreenChangeObserver {
    void screensChanged() override { ++calls; }
    int calls = 0;
};

class WaylandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("VARELO_SWAY"), nullptr) << "run under tests/env/with-sway";
        connection = connect();
        ASSERT_TRUE(connection);
    }

    std::shared_ptr<WaylandConnection> connect() {
        auto connected = WaylandConnection::connect(manual, &idleWatch);
        EXPECT_TRUE(connected) << (connected ? "" : connected.error());
        return connected ? *connected : nullptr;
    }

    // The compositor's answer to a command, then the settled report.
    void settle(WaylandConnection& on) {
        ASSERT_TRUE(on.roundtrip());
        manual.advance(WaylandDisplayService::settleDelay);
    }

    // Settles until the condition holds, within 10 s of real time: sway
    // makes an output in its own time after `create_output` has answered,
    // and the output then describes itself over further round trips.
    bool settleUntil(WaylandConnection& on, const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end || !on.roundtrip()) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            manual.advance(WaylandDisplayService::settleDelay);
        }
        return true;
    }

    ManualExecutor manual;
    std::shared_ptr<WaylandConnection> connection;
};

TEST_F(WaylandTest, TheConnectionSeesGlobalsComeAndTheCompositorLeave) {
    EXPECT_TRUE(connection->offers("wl_compositor"));
    EXPECT_TRUE(connection->offers("zxdg_output_manager_v1"));
    EXPECT_EQ(std::count_if(connection->globals().begin(), connection->globals().end(),
                            [](const auto& g) { return g.interface == "wl_output"; }),
              2);
    EXPECT_FALSE(connection->offers("no_such_interface_v1"));

    auto log = std::make_shared<GlobalLog>();
    connection->addObserver(log);
    ASSERT_EQ(swaymsg("create_output"), 0);
    ASSERT_TRUE(connection->roundtrip());
    EXPECT_EQ(log->added, std::vector<std::string>{"wl_output"});
    EXPECT_TRUE(log->removed.empty());

    int lost = 0;
    connection->setOnLost([&lost] { ++lost; });
    // sway leaves before it answers.
    (void)swaymsg("exit");
    while (connection->roundtrip()) {
    }
    EXPECT_TRUE(connection->lost());
    EXPECT_FALSE(connection->roundtrip());
    connection->flush();
    manual.runPending();
    EXPECT_EQ(lost, 1);
}

TEST_F(WaylandTest, OutputsAreDisplaysPlacedInTheLayoutWithIdentifiersThatLast) {
    auto service = WaylandDisplayService::create(connection);
    const auto displays = service->displays();
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0].name, "HEADLESS-1");
    EXPECT_EQ(displays[0].connector, "HEADLESS-1");
    EXPECT_EQ(displays[0].bounds, (DisplayBounds{0, 0, 1920, 1080}));
    EXPECT_TRUE(displays[0].main) << "the output at the layout's origin";
    EXPECT_EQ(displays[0].scale, 1.0);
    EXPECT_EQ(displays[1].name, "HEADLESS-2");
    EXPECT_EQ(displays[1].bounds, (DisplayBounds{1920, 0, 1920, 1080}));
    EXPECT_FALSE(displays[1].main);
    EXPECT_FALSE(displays[0].builtIn || displays[1].builtIn);
    EXPECT_NE(displays[0].id, 0u);
    EXPECT_NE(displays[0].id, displays[1].id);
    EXPECT_EQ(defaultPresentationDisplay(displays), displays[1].id);

    // Another connection, as after a restart, sees the same.
    auto again = connect();
    ASSERT_TRUE(again);
    EXPECT_EQ(WaylandDisplayService::create(again)->displays(), displays);
}

TEST_F(WaylandTest, ScreensComingAndChangingAreReportedOncePerBurst) {
    auto service = WaylandDisplayService::create(connection);
    auto changes = std::make_shared<ChangeCount>();
    service->setObserver(changes);
    const auto before = service->displays();
    ASSERT_EQ(before.size(), 2u);

    // Two outputs changed in one burst are one report.
    ASSERT_EQ(swaymsg("output HEADLESS-1 scale 2"), 0);
    ASSERT_EQ(swaymsg("output HEADLESS-2 scale 1.5"), 0);
    settle(*connection);
    EXPECT_EQ(changes->calls, 1);
    const auto scaled = service->displays();
    ASSERT_EQ(scaled.size(), 2u);
    EXPECT_EQ(scaled[0].bounds, (DisplayBounds{0, 0, 960, 540}));
    EXPECT_EQ(scaled[0].scale, 2.0);
    EXPECT_EQ(scaled[1].bounds, (DisplayBounds{1920, 0, 1280, 720}));
    EXPECT_EQ(scaled[1].scale, 1.5);
    EXPECT_EQ(scaled[0].id, before[0].id);
    EXPECT_EQ(scaled[1].id, before[1].id);

    // An output withdrawn, then offered again, as a compositor does when a
    // screen is unplugged and plugged in (told to the service directly:
    // sway 1.7 cannot take a headless output away).
    std::vector<WaylandGlobal> outputs;
    std::copy_if(connection->globals().begin(), connection->globals().end(),
                 std::back_inserter(outputs),
                 [](const auto& global) { return global.interface == "wl_output"; });
    ASSERT_EQ(outputs.size(), 2u);
    service->globalRemoved(outputs[1]);
    settle(*connection);
    EXPECT_EQ(changes->calls, 2);
    ASSERT_EQ(service->displays().size(), 1u);
    EXPECT_EQ(service->displays()[0], scaled[0]);
    service->globalAdded(outputs[1]);
    settle(*connection);
    EXPECT_EQ(changes->calls, 3);
    EXPECT_EQ(service->displays(), scaled);

    // A new output is reported once it has described itself.
    ASSERT_EQ(swaymsg("create_output"), 0);
    ASSERT_TRUE(settleUntil(*connection, [&] { return service->displays().size() == 3; }));
    settle(*connection);
    EXPECT_EQ(changes->calls, 4);
    const auto three = service->displays();
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[2].name, "HEADLESS-3");
    EXPECT_EQ(three[2].bounds.width, 1920);
    EXPECT_EQ(three[2].id, WaylandDisplayService::create(connect())->displays()[2].id);
    manual.advance(std::chrono::seconds(1));
    EXPECT_EQ(changes->calls, 4) << "nothing more changed";
}

TEST_F(WaylandTest, PermissionsFollowTheCompositorsProtocols) {
    WaylandPermissionService permissions(connection);
    // sway offers a virtual keyboard and screencopy.
    EXPECT_TRUE(permissions.accessibilityTrusted());
    EXPECT_TRUE(permissions.screenCaptureAllowed());

    auto service = WaylandDisplayService::create(connection);
    (void)swaymsg("exit");
    while (connection->roundtrip()) {
    }
    EXPECT_FALSE(permissions.accessibilityTrusted());
    EXPECT_FALSE(permissions.screenCaptureAllowed());
    EXPECT_TRUE(service->displays().empty()) << "no compositor, no displays";
}

}  // namespace
}  // namespace varelo
