// The overlay's layer-shell surface on headless sway (tests/env/with-sway),
// driven through the overlay controller, its pixels read back with grim:
// what each tool shows where, blanking, clicks going through to the window
// below, and the output it goes on.

#include <gtest/gtest.h>

#include <cstdlib>

#include "SwayTestDesktop.h"
#include "varelo/overlay/LayerShellOverlaySurface.h"
#include "varelo/overlay/LayerShellOverlaySurfaceFactory.h"
#include "varelo/overlay/OverlayController.h"
#include "varelo/testing/FakeDisplayService.h"
#include "varelo/testing/OverlayFakes.h"

namespace varelo {
namespace {

using namespace std::chrono_literals;
using testing::near;
using testing::Rgb;
using testing::swayBackground;

constexpr int width = 1920;
constexpr int height = 1080;
constexpr Rgb black{0, 0, 0};
constexpr Rgb white{255, 255, 255};
// PointerColor::red and ::yellow in 8 bits.
constexpr Rgb laserRed{255, 46, 41};
constexpr Rgb penYellow{255, 219, 26};
// 74 % black over the background.
constexpr Rgb dimmed{8, 17, 25};

DisplayDescription headless(std::uint32_t id, int index) {
    const std::string name = "HEADLESS-" + std::to_string(index);
    return {id, name, {width * (index - 1), 0, width, height}, false, index == 1, name};
}

class LayerShellOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        overlay = OverlayController::create(main, displays, *surfaces, magnifierCapture, 1);
    }

    LayerShellOverlaySurface* surface() const {
        return dynamic_cast<LayerShellOverlaySurface*>(overlay->window());
    }
    // The pixel of HEADLESS-1 at (x, y) comes to be near the colour.
    ::testing::AssertionResult shows(int x, int y, Rgb colour, int tolerance = 4,
                                     const std::string& output = "HEADLESS-1") {
        std::string seen;
        if (desktop.waitForPixel(x, y, colour, output, &seen, tolerance)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << output << " (" << x << "," << y << ") shows "
                                             << seen << ", not " << testing::describe(colour);
    }
    // Runs the overlay's clock on through fades and the hide delay.
    void settle() {
        for (int i = 0; i < 60; ++i) {
            desktop.pump(5ms, 10ms);
        }
    }

    ManualExecutor main;
    testing::SwayTestDesktop desktop{main};
    FakeDisplayService displays{main, {headless(1, 1)}};
    testing::FakeCapture magnifierCapture{main};
    std::unique_ptr<LayerShellOverlaySurfaceFactory> surfaces =
        std::make_unique<LayerShellOverlaySurfaceFactory>(desktop.connection());
    std::shared_ptr<OverlayController> overlay;
};

TEST_F(LayerShellOverlayTest, TheLaserDotShowsWhereTheSceneHasItAndGoesWithTheGesture) {
    ASSERT_TRUE(surfaces->canDraw());
    overlay->pointerStart({PointerTool::laser, PointerColor::red, 0.5, true}, 0.25, 0.5);
    ASSERT_NE(surface(), nullptr);
    EXPECT_EQ(overlay->scene().root, (Size{width, height}));
    // The ring between the light core and the edge (r = 13) is the laser's.
    const int x = width / 4;
    const int y = height / 2;
    EXPECT_TRUE(shows(x + 9, y, laserRed, 10));
    EXPECT_TRUE(surface()->configured());
    const auto screen = desktop.capture();
    EXPECT_TRUE(near(screen.at(x + 80, y), swayBackground));
    EXPECT_TRUE(near(screen.at(5, 5), swayBackground));
    EXPECT_TRUE(near(screen.at(width - 1, height - 1), swayBackground));

    overlay->pointerEnd();
    settle();
    EXPECT_FALSE(surface()->shown());
    EXPECT_TRUE(shows(x + 9, y, swayBackground));

    // A new layer surface for the next gesture, mapped as the first was.
    overlay->pointerStart({PointerTool::laser, PointerColor::red, 0.5, false}, 0.75, 0.25);
    EXPECT_TRUE(shows(3 * width / 4 + 9, height / 4, laserRed, 10));
    EXPECT_TRUE(shows(x + 9, y, swayBackground));
}

TEST_F(LayerShellOverlayTest, AMoveRepaintsOnlyWhatChanged) {
    overlay->pointerStart({PointerTool::laser, PointerColor::red, 0.5, false}, 0.25, 0.5);
    ASSERT_TRUE(shows(width / 4 + 9, height / 2, laserRed, 10));
    settle();
    const auto before = surface()->stats();
    overlay->pointerMove(0.5, 0.5);
    ASSERT_TRUE(shows(width / 2 + 9, height / 2, laserRed, 10));
    const auto after = surface()->stats();
    EXPECT_GT(after.frames, before.frames);
    // Two dots with their glow (some 70 points across), in each of the
    // buffers that catches up: far from the 2 million of the output.
    EXPECT_LT(after.paintedPoints - before.paintedPoints, 40'000);
    EXPECT_LT(after.damagedPoints - before.damagedPoints, 20'000);
    EXPECT_TRUE(shows(width / 4 + 9, height / 2, swayBackground));
}

TEST_F(LayerShellOverlayTest, TheSpotlightDimsAllButItsCircle) {
    overlay->pointerStart({PointerTool::spotlight, PointerColor::red, 0.5, false}, 0.5, 0.5);
    EXPECT_TRUE(shows(40, 40, dimmed, 3));
    const auto screen = desktop.capture();
    EXPECT_TRUE(near(screen.at(width / 2, height / 2), swayBackground));
    EXPECT_TRUE(near(screen.at(width / 2 + 150, height / 2), swayBackground));  // R = 162
    EXPECT_TRUE(near(screen.at(width / 2 + 200, height / 2), dimmed, 3));
    EXPECT_TRUE(near(screen.at(width - 1, height - 1), dimmed, 3));
    overlay->pointerEnd();
    EXPECT_TRUE(shows(40, 40, swayBackground));
}

TEST_F(LayerShellOverlayTest, BlankingCoversTheWholeOutput) {
    const int points[][2] = {
        {0, 0}, {width / 2, height / 2}, {width - 1, height - 1}, {0, height - 1}};
    auto allShow = [&](Rgb colour) {
        return desktop.waitUntil([&] {
            const auto screen = desktop.capture();
            for (const auto& p : points) {
                if (!near(screen.at(p[0], p[1]), colour, 2)) {
                    return false;
                }
            }
            return true;
        });
    };
    overlay->setBlank(BlankScreen::black);
    EXPECT_TRUE(allShow(black));
    overlay->setBlank(BlankScreen::white);
    EXPECT_TRUE(allShow(white));
    overlay->setBlank(BlankScreen::none);
    EXPECT_TRUE(allShow(swayBackground));
    settle();
    EXPECT_FALSE(surface()->shown());
}

TEST_F(LayerShellOverlayTest, APenStrokeStaysAfterItsGestureUntilCleared) {
    overlay->pointerStart({PointerTool::pen, PointerColor::yellow, 0.5, false}, 0.2, 0.2);
    for (int i = 1; i <= 20; ++i) {
        overlay->pointerMove(0.2 + 0.01 * i, 0.2);
        desktop.pump(1ms, 8ms);
    }
    overlay->pointerEnd();
    settle();
    // Along the line, drawn 7.5 points wide; the pen's dot has faded.
    const int y = height / 5;
    EXPECT_TRUE(shows(width / 4, y, penYellow, 6));
    const auto screen = desktop.capture();
    EXPECT_TRUE(near(screen.at(int(0.39 * width), y), penYellow, 6));
    EXPECT_TRUE(near(screen.at(width / 4, y + 20), swayBackground));
    EXPECT_TRUE(surface()->shown());

    overlay->clearDrawings();
    EXPECT_TRUE(shows(width / 4, y, swayBackground));
    settle();
    EXPECT_FALSE(surface()->shown());
}

TEST_F(LayerShellOverlayTest, ClicksGoThroughToTheWindowBelowAndTheFocusStaysThere) {
    // Side by side: left, then right, which has the focus.
    ASSERT_TRUE(desktop.openTerminal("varelo-left"));
    ASSERT_TRUE(desktop.openTerminal("varelo-right"));
    ASSERT_TRUE(desktop.waitUntil([&] { return desktop.focusedAppId() == "varelo-right"; }))
        << "focus: " << desktop.focusedAppId();

    overlay->setBlank(BlankScreen::black);
    overlay->pointerStart({PointerTool::spotlight, PointerColor::red, 0.5, false}, 0.5, 0.5);
    ASSERT_TRUE(shows(width / 4, 40, black, 2)) << "the overlay is not over the windows";
    settle();
    EXPECT_EQ(desktop.focusedAppId(), "varelo-right") << "the overlay took the focus";

    desktop.click(width / 4, height / 2, width, height);
    EXPECT_TRUE(desktop.waitUntil([&] { return desktop.focusedAppId() == "varelo-left"; }))
        << "the click did not reach the window below; focus: " << desktop.focusedAppId();
    EXPECT_TRUE(shows(width / 4, 40, black, 2));
}

TEST_F(LayerShellOverlayTest, OnAnOutputOfScaleTwoItPaintsTwoPixelsAPoint) {
    ASSERT_EQ(std::system("swaymsg output HEADLESS-1 scale 2 >/dev/null"), 0);
    for (int i = 0; i < 30; ++i) {
        desktop.pump();  // the output's new scale and logical size
    }
    overlay->pointerStart({PointerTool::laser, PointerColor::red, 0.5, false}, 0.25, 0.5);
    ASSERT_NE(surface(), nullptr);
    EXPECT_EQ(overlay->scene().root, (Size{width / 2, height / 2}));
    // The ring, 9 points right of the centre, is 18 pixels right of it.
    EXPECT_TRUE(shows(width / 4 + 18, height / 2, laserRed, 10));
    EXPECT_EQ(surface()->scale(), 2);
    const auto screen = desktop.capture();
    EXPECT_TRUE(near(screen.at(width / 4 + 120, height / 2), swayBackground));
    overlay->pointerMove(0.75, 0.5);
    EXPECT_TRUE(shows(3 * width / 4 + 18, height / 2, laserRed, 10));
    EXPECT_TRUE(shows(width / 4 + 18, height / 2, swayBackground));
}

// With VARELO_SWAY_OUTPUTS=2: HEADLESS-2 is right of HEADLESS-1.
class LayerShellTwoOutputs : public LayerShellOverlayTest {
protected:
    void SetUp() override {
        displays.setDisplays({headless(1, 1), headless(2, 2)});
        overlay = OverlayController::create(main, displays, *surfaces, magnifierCapture, 2);
    }
};

TEST_F(LayerShellTwoOutputs, TheOverlayGoesOnTheChosenOutputOnly) {
    overlay->setBlank(BlankScreen::black);
    EXPECT_TRUE(shows(width / 2, height / 2, black, 2, "HEADLESS-2"));
    EXPECT_TRUE(near(desktop.capture("HEADLESS-1").at(width / 2, height / 2), swayBackground));

    // Moved to the other output, it leaves the first as it was.
    overlay->setDisplay(1);
    EXPECT_TRUE(shows(width / 2, height / 2, black, 2, "HEADLESS-1"));
    EXPECT_TRUE(shows(width / 2, height / 2, swayBackground, 4, "HEADLESS-2"));
}

}  // namespace
}  // namespace varelo
