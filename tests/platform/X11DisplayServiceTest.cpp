// The display list and screen changes on the Xvfb desktop of
// tests/env/with-x11: one 3840x1080 screen, cut into monitors with xrandr.

#include <gtest/gtest.h>

#include <algorithm>

#include "X11TestSupport.h"
#include "varelo/base/IoExecutor.h"
#include "varelo/base/ManualExecutor.h"
#include "varelo/platform/X11DisplayService.h"
#include "varelo/platform/X11PermissionService.h"
#include "varelo/testing/ScopedEnv.h"

namespace varelo {
namespace {

struct Observer : ScreenChangeObserver {
    explicit Observer(Executor& on) : executor(on) {}
    void screensChanged() override {
        onExecutor = onExecutor && executor.runningHere();
        counter.count();
    }
    Executor& executor;
    std::atomic<bool> onExecutor{true};
    test::CallCounter counter;
};

const DisplayDescription* find(const std::vector<DisplayDescription>& displays,
                               std::string_view name) {
    const auto found = std::find_if(displays.begin(), displays.end(),
                                    [name](const auto& display) { return display.name == name; });
    return found != displays.end() ? &*found : nullptr;
}

class X11DisplayServiceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::onTestDesktop()); }
    // Monitors made by a test go, so that the next test finds the plain
    // screen even when all run on one desktop.
    void TearDown() override {
        (void)test::run(
            "for m in LEFT RIGHT COPY; do xrandr --delmonitor $m >/dev/null 2>&1; done");
    }

    static void makeTwoMonitors() {
        ASSERT_EQ(test::run("xrandr --setmonitor LEFT 1920/508x1080/286+0+0 screen >/dev/null"), 0);
        ASSERT_EQ(test::run("xrandr --setmonitor RIGHT 1920/508x1080/286+1920+0 none >/dev/null"),
                  0);
    }

    ManualExecutor manual;
};

TEST_F(X11DisplayServiceTest, TheWholeScreenIsOneDisplay) {
    X11DisplayService service(manual);
    const auto displays = service.displays();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].name, "screen");  // Xvfb's one output
    EXPECT_EQ(displays[0].bounds, (DisplayBounds{0, 0, 3840, 1080}));
    EXPECT_TRUE(displays[0].main);
    EXPECT_FALSE(displays[0].builtIn);
    EXPECT_NE(displays[0].id, 0u);
    EXPECT_TRUE(service.watching());
}

TEST_F(X11DisplayServiceTest, VirtualMonitorsAreDisplaysThatKeepTheirIdentifiers) {
    ASSERT_NO_FATAL_FAILURE(makeTwoMonitors());
    X11DisplayService service(manual);
    const auto displays = service.displays();
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0].name, "LEFT");
    EXPECT_EQ(displays[0].bounds, (DisplayBounds{0, 0, 1920, 1080}));
    EXPECT_TRUE(displays[0].main) << "none is primary: the first is main";
    EXPECT_EQ(displays[1].name, "RIGHT");
    EXPECT_EQ(displays[1].bounds, (DisplayBounds{1920, 0, 1920, 1080}));
    EXPECT_FALSE(displays[1].main);
    EXPECT_NE(displays[0].id, displays[1].id);
    EXPECT_EQ(defaultPresentationDisplay(displays), displays[1].id);

    // Another instance, as after a restart, sees the same.
    EXPECT_EQ(X11DisplayService(manual).displays(), displays);

    // RIGHT unplugged and plugged in again keeps its identifier.
    ASSERT_EQ(test::run("xrandr --delmonitor RIGHT >/dev/null"), 0);
    const auto alone = service.displays();
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0], displays[0]);
    EXPECT_EQ(defaultPresentationDisplay(alone), displays[0].id);
    ASSERT_EQ(test::run("xrandr --setmonitor RIGHT 1920/508x1080/286+1920+0 none >/dev/null"), 0);
    EXPECT_EQ(service.displays(), displays);
}

TEST_F(X11DisplayServiceTest, AMirrorIsLeftOutAndThePrimaryMonitorIsMain) {
    ASSERT_NO_FATAL_FAILURE(makeTwoMonitors());
    ASSERT_EQ(test::run("xrandr --setmonitor COPY 1920/508x1080/286+0+0 none >/dev/null"), 0);
    X11DisplayService service(manual);
    auto displays = service.displays();
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_FALSE(find(displays, "COPY"));

    // xrandr marks a monitor primary with a "*" before its name.
    ASSERT_EQ(test::run("xrandr --delmonitor RIGHT && "
                        "xrandr --setmonitor '*RIGHT' 1920/508x1080/286+1920+0 none >/dev/null"),
              0);
    displays = service.displays();
    ASSERT_TRUE(find(displays, "RIGHT"));
    ASSERT_TRUE(find(displays, "LEFT"));
    EXPECT_TRUE(find(displays, "RIGHT")->main);
    EXPECT_FALSE(find(displays, "LEFT")->main);
    EXPECT_EQ(defaultPresentationDisplay(displays), find(displays, "LEFT")->id);
}

TEST_F(X11DisplayServiceTest, ScreenChangesAreReportedOnTheExecutorGiven) {
    SerialExecutor main("main");
    X11DisplayService service(main);
    auto observer = std::make_shared<Observer>(main);
    service.setObserver(observer);
    ASSERT_TRUE(service.watching());

    ASSERT_EQ(test::run("xrandr --setmonitor RIGHT 1920/508x1080/286+1920+0 none >/dev/null"), 0);
    ASSERT_TRUE(observer->counter.waitFor(1)) << "no report of a new monitor";
    const int afterAdding = observer->counter.calls();

    ASSERT_EQ(test::run("xrandr --delmonitor RIGHT >/dev/null"), 0);
    ASSERT_TRUE(observer->counter.waitFor(afterAdding + 1)) << "no report of a removed monitor";
    EXPECT_TRUE(observer->onExecutor);
}

TEST_F(X11DisplayServiceTest, WithoutAnXServerThereAreNoDisplays) {
    X11DisplayService service(manual, "");
    EXPECT_TRUE(service.displays().empty());
    EXPECT_FALSE(service.watching());
    EXPECT_TRUE(X11DisplayService(manual, ":9876").displays().empty());
}

TEST_F(X11DisplayServiceTest, AnXServerThatGoesAwayEndsNothingButTheDisplayList) {
    test::SpareDesktop spare;
    ASSERT_TRUE(spare.started());
    test::ScopedEnv cookie("XAUTHORITY", spare.xauthority());
    SerialExecutor main("main");
    X11DisplayService displays(main, spare.display());
    X11PermissionService permissions(spare.display());
    auto observer = std::make_shared<Observer>(main);
    displays.setObserver(observer);
    ASSERT_EQ(displays.displays().size(), 1u);
    ASSERT_TRUE(permissions.accessibilityTrusted());
    ASSERT_TRUE(permissions.screenCaptureAllowed());

    spare.stop();
    EXPECT_TRUE(observer->counter.waitFor(1)) << "losing the server is a screen change";
    EXPECT_FALSE(displays.watching());
    EXPECT_TRUE(displays.displays().empty());
    EXPECT_FALSE(permissions.accessibilityTrusted());
    EXPECT_FALSE(permissions.screenCaptureAllowed());
}

}  // namespace
}  // namespace varelo
