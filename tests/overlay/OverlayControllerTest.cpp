#include <gtest/gtest.h>

#include "varelo/base/ManualExecutor.h"
#include "varelo/overlay/OverlayController.h"
#include "varelo/protocol/Enumeration.h"
#include "varelo/testing/FakeDisplayService.h"
#include "varelo/testing/OverlayFakes.h"

namespace varelo {
namespace {

using namespace std::chrono_literals;
using testing::FakeCapture;
using testing::FakeSurfaceFactory;

const DisplayDescription left{11, "LEFT", {0, 0, 1920, 1080}, false, true};
const DisplayDescription right{22, "RIGHT", {1920, 0, 1280, 720}, false, false};

const ToolStyle laser{PointerTool::laser, PointerColor::red, 0.5, true};
const ToolStyle pen{PointerTool::pen, PointerColor::blue, 0.5, false};
const ToolStyle lens{PointerTool::magnifier, PointerColor::red, 0.5, false};
const ToolStyle spotlight{PointerTool::spotlight, PointerColor::red, 0.5, false};

class OverlayControllerTest : public ::testing::Test {
protected:
    ManualExecutor main;
    FakeDisplayService displays{main, {left, right}};
    FakeSurfaceFactory surfaces;
    FakeCapture capture{main};
    std::shared_ptr<OverlayController> overlay =
        OverlayController::create(main, displays, surfaces, capture, left.id);

    bool shown() const { return overlay->window() && overlay->window()->shown(); }
    testing::FakeSurface& surface() { return *surfaces.last; }

    // Draws a short pen stroke from the middle to the right.
    void drawStroke() {
        overlay->pointerStart(pen, 0.5, 0.5);
        overlay->pointerMove(0.52, 0.5);
        overlay->pointerMove(0.54, 0.5);
        overlay->pointerEnd();
    }
};

TEST_F(OverlayControllerTest, BlankingShowsTheWindowAndFadesTheSheet) {
    EXPECT_EQ(overlay->window(), nullptr);  // nothing is built before it is needed

    overlay->setBlank(BlankScreen::black);
    ASSERT_TRUE(shown());
    EXPECT_EQ(surface().display().id, left.id);
    EXPECT_EQ(overlay->scene().root, (Size{1920, 1080}));
    const auto& sheet = overlay->scene().blank;
    EXPECT_EQ(sheet.color, (Rgba{0, 0, 0, 1}));
    main.advance(100ms);
    EXPECT_GT(sheet.opacity.shown(), 0.4);
    EXPECT_LT(sheet.opacity.shown(), 0.7);
    main.advance(100ms);
    EXPECT_EQ(sheet.opacity.shown(), 1);

    overlay->setBlank(BlankScreen::white);  // already up: the colour changes at once
    EXPECT_EQ(sheet.color, (Rgba{1, 1, 1, 1}));
    EXPECT_EQ(surface().invalidated.back(), (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(overlay->blank(), BlankScreen::white);

    overlay->setBlank(BlankScreen::none);
    main.advance(200ms);
    EXPECT_EQ(sheet.opacity.shown(), 0);
    EXPECT_EQ(sheet.color, (Rgba{1, 1, 1, 1}));  // none leaves the colour
    EXPECT_TRUE(shown());
    main.advance(150ms);  // 0.35 s after the unblanking
    EXPECT_FALSE(shown());
    EXPECT_EQ(surfaces.created, 1);
    EXPECT_EQ(surfaces.alive, 1);  // kept for reuse
}

TEST_F(OverlayControllerTest, ANewGestureCancelsThePendingHide) {
    overlay->pointerStart(laser, 0.5, 0.5);
    overlay->pointerEnd();
    main.advance(300ms);
    ASSERT_TRUE(shown());
    overlay->pointerStart(laser, 0.2, 0.2);
    main.advance(1s);
    EXPECT_TRUE(shown());
    overlay->pointerEnd();
    main.advance(349ms);
    EXPECT_TRUE(shown());
    main.advance(1ms);
    EXPECT_FALSE(shown());

    overlay->pointerStart(spotlight, 0.5, 0.5);  // the same window again
    EXPECT_TRUE(shown());
    EXPECT_EQ(surfaces.created, 1);
}

TEST_F(OverlayControllerTest, CallsThatDoNotFitTheStateChangeNothing) {
    overlay->pointerMove(0.5, 0.5);
    overlay->pointerEnd();
    overlay->clearDrawings();
    overlay->setDisplay(left.id);
    EXPECT_EQ(overlay->window(), nullptr);
    EXPECT_EQ(main.queued(), 0u);

    overlay->pointerStart(laser, 0.5, 0.5);
    overlay->pointerEnd();
    const Point before = overlay->position();
    overlay->pointerEnd();
    overlay->pointerMove(0.9, 0.9);
    EXPECT_EQ(overlay->position(), before);
    EXPECT_FALSE(overlay->active());
}

TEST_F(OverlayControllerTest, EachToolShowsItsLayersAndTheEndHidesThemAll) {
    struct Case {
        ToolStyle style;
        bool dot, trail, spotlight, lens;
    };
    const Case cases[] = {
        {laser, true, true, false, false},
        {{PointerTool::laser, PointerColor::green, 0.5, false}, true, false, false, false},
        {spotlight, false, false, true, false},
        {lens, false, false, false, true},
        {pen, true, false, false, false},
    };
    for (const Case& c : cases) {
        overlay->pointerStart(c.style, 0.25, 0.25);
        main.advance(200ms);
        const auto& scene = overlay->scene();
        EXPECT_EQ(scene.dot.opacity.shown() == 1, c.dot);
        EXPECT_EQ(scene.trail.opacity.shown() == 1, c.trail);
        EXPECT_EQ(scene.spotlight.opacity.shown() == 1, c.spotlight);
        EXPECT_EQ(scene.lens.opacity.shown() == 1, c.lens);
        EXPECT_EQ(scene.dot.centre, (Point{480, 810}));
        EXPECT_EQ(scene.spotlight.centre, (Point{480, 810}));
        overlay->pointerEnd();
        main.advance(200ms);
        EXPECT_FALSE(scene.dot.opacity.visible() || scene.trail.opacity.visible() ||
                     scene.spotlight.opacity.visible() || scene.lens.opacity.visible());
    }
}

TEST_F(OverlayControllerTest, TheTrailFollowsTheDotAndShrinksWhenItRests) {
    overlay->pointerStart(laser, 0.5, 0.5);
    for (int i = 1; i <= 5; ++i) {
        overlay->pointerMove(0.5 + i * 0.01, 0.5);
        main.advance(OverlayController::frameInterval);  // a move a frame, drawn on its tick
    }
    const auto& trail = overlay->scene().trail;
    ASSERT_EQ(trail.path.size(), 6u);  // five entries and the dot
    EXPECT_EQ(trail.path.back(), overlay->position());
    EXPECT_EQ(overlay->position(), (Point{1056, 540}));

    // Resting: the 60 Hz refresh drops entries older than 0.14 s.
    main.advance(120ms);
    EXPECT_LT(trail.path.size(), 6u);
    main.advance(40ms);
    EXPECT_TRUE(trail.path.empty());
    overlay->pointerEnd();
    const auto queued = main.queued();
    main.advance(1s);
    EXPECT_LT(main.queued(), queued);  // the refresh stopped with the gesture
    EXPECT_EQ(main.queued(), 0u);
}

TEST_F(OverlayControllerTest, AMoveRepaintsOnlyAroundThePointer) {
    overlay->pointerStart(laser, 0.5, 0.5);
    main.advance(200ms);
    surface().invalidated.clear();
    overlay->pointerMove(0.51, 0.5);
    main.advance(OverlayController::frameInterval);
    ASSERT_FALSE(surface().invalidated.empty());
    for (const Rect& r : surface().invalidated) {
        EXPECT_LT(r.width * r.height, 200.0 * 200.0);
        EXPECT_TRUE(r.contains({970, 540}) || r.contains({960, 540}));
    }
    overlay->pointerEnd();

    // The spotlight's dimming stays where it is: only its hole moves.
    overlay->pointerStart(spotlight, 0.5, 0.5);
    main.advance(200ms);
    surface().invalidated.clear();
    overlay->pointerMove(0.6, 0.5);
    for (const Rect& r : surface().invalidated) {
        EXPECT_LT(r.width, 380);
    }
}

// A phone that sends a thousand moves a frame costs the overlay one frame's
// drawing: the dot lands on the latest point each frame, the trail keeps an
// entry a frame, and the repaints do not grow with the moves.
TEST_F(OverlayControllerTest, AFloodOfMovesIsDrawnOnceAFrameAtTheLatestPoint) {
    const ToolStyle plainLaser{PointerTool::laser, PointerColor::green, 0.5, false};
    for (const ToolStyle& style : {laser, plainLaser, spotlight, lens}) {
        SCOPED_TRACE(caseName(style.tool));
        overlay->pointerStart(style, 0.5, 0.5);
        main.advance(200ms);  // faded in
        for (int frame = 0; frame < 12; ++frame) {
            surface().invalidated.clear();
            const Point before = overlay->position();
            const auto trailBefore = overlay->scene().trail.path;
            for (int i = 1; i <= 1000; ++i) {
                overlay->pointerMove(0.1 + 0.0005 * i, 0.2 + 0.05 * frame);
            }
            // At most the first move of the frame is drawn before the frame.
            const Point first = pointer::mapPoint(0.1005, 0.2 + 0.05 * frame, {1920, 1080});
            EXPECT_TRUE(overlay->position() == before || overlay->position() == first);
            EXPECT_EQ(overlay->scene().trail.path, trailBefore);
            main.advance(OverlayController::frameInterval);
            EXPECT_EQ(overlay->position(),
                      pointer::mapPoint(0.6, 0.2 + 0.05 * frame, {1920, 1080}));
            EXPECT_LE(surface().invalidated.size(), 16u);
        }
        // An entry a frame within the trail's 0.14 s: nine, and the dot.
        EXPECT_LE(overlay->scene().trail.path.size(), 10u);
        EXPECT_EQ(overlay->scene().trail.path.empty(), !style.trail);
        overlay->pointerEnd();
        main.advance(1s);
    }
}

TEST_F(OverlayControllerTest, TheEndOfAGestureDrawsItsWaitingMoveFirst) {
    overlay->pointerStart(laser, 0.5, 0.5);
    overlay->pointerMove(0.25, 0.25);
    overlay->pointerMove(0.75, 0.75);
    overlay->pointerEnd();
    EXPECT_EQ(overlay->position(), (Point{1440, 270}));
    overlay->pointerMove(0.1, 0.1);  // after the end: nothing
    main.advance(1s);
    EXPECT_EQ(overlay->position(), (Point{1440, 270}));

    // A new gesture starts where it says, not at a move left from before.
    overlay->pointerStart(spotlight, 0.5, 0.5);
    overlay->pointerMove(0.25, 0.25);  // drawn at once: no frame for a while
    overlay->pointerMove(0.75, 0.75);  // waits for the next frame
    overlay->pointerStart(laser, 0.5, 0.5);
    main.advance(OverlayController::frameInterval);
    EXPECT_EQ(overlay->position(), (Point{960, 540}));
}

TEST_F(OverlayControllerTest, ClearFadesStrokesThenHidesTheWindow) {
    drawStroke();
    drawStroke();
    const auto& strokes = overlay->scene().pen.strokes;
    ASSERT_EQ(strokes.size(), 2u);
    main.advance(1s);
    ASSERT_TRUE(shown());  // strokes keep the window up

    overlay->clearDrawings();
    main.advance(90ms);
    EXPECT_NEAR(strokes[0]->opacity.shown(), 0.5, 0.1);
    main.advance(90ms);
    EXPECT_TRUE(strokes.empty());
    EXPECT_TRUE(shown());
    main.advance(120ms + 349ms);  // refresh at 0.3 s, hide 0.35 s later
    EXPECT_TRUE(shown());
    main.advance(1ms);
    EXPECT_FALSE(shown());
}

TEST_F(OverlayControllerTest, AClearDuringAPenGestureKeepsTheGestureDrawing) {
    drawStroke();
    overlay->pointerStart(pen, 0.2, 0.2);
    overlay->pointerMove(0.25, 0.2);
    const auto old = overlay->scene().pen.strokes;
    overlay->clearDrawings();
    overlay->pointerMove(0.3, 0.2);
    overlay->pointerMove(0.35, 0.2);
    main.advance(200ms);

    const auto& strokes = overlay->scene().pen.strokes;
    ASSERT_EQ(strokes.size(), 1u);  // the old ones are gone, a new one grows
    EXPECT_EQ(std::count(old.begin(), old.end(), strokes[0]), 0);
    EXPECT_EQ(strokes[0]->points().front(), (Point{480, 864}));  // where the clear found it
    EXPECT_EQ(strokes[0]->points().back(), (Point{672, 864}));
    EXPECT_EQ(strokes[0]->opacity.shown(), 1);
    overlay->pointerEnd();
    main.advance(1s);
    EXPECT_EQ(strokes.size(), 1u);  // and it stays after the gesture
    EXPECT_TRUE(shown());
}

TEST_F(OverlayControllerTest, MovingToAnotherDisplayDropsWindowStrokesAndCapture) {
    drawStroke();
    overlay->pointerStart(lens, 0.5, 0.5);
    main.runPending();
    ASSERT_EQ(capture.starts.size(), 1u);
    EXPECT_EQ(capture.starts[0].request.excludedWindow, surface().windowNumber());
    auto stream = capture.succeed(0);
    main.runPending();
    overlay->pointerEnd();

    overlay->setDisplay(right.id);
    EXPECT_EQ(stream->stops, 1);  // at once, not 3 s later
    EXPECT_EQ(overlay->window(), nullptr);
    EXPECT_EQ(surfaces.alive, 0);
    EXPECT_TRUE(overlay->scene().pen.strokes.empty());

    overlay->pointerStart(lens, 0.5, 0.5);
    ASSERT_TRUE(shown());
    EXPECT_EQ(surface().display().id, right.id);
    EXPECT_EQ(overlay->scene().root, (Size{1280, 720}));
    EXPECT_EQ(overlay->position(), (Point{640, 360}));
    main.runPending();
    ASSERT_EQ(capture.starts.size(), 2u);
    EXPECT_EQ(capture.starts[1].request.display, right.id);
    EXPECT_EQ(capture.starts[1].request.bounds, right.bounds);
}

TEST_F(OverlayControllerTest, ClosingTheWindowRebuildsItForTheNewGeometry) {
    overlay->setBlank(BlankScreen::black);
    displays.setDisplays({{11, "LEFT", {0, 0, 2560, 1440}, false, true}, right});
    overlay->closeWindow();
    EXPECT_EQ(surfaces.alive, 0);
    overlay->refreshWindow();
    ASSERT_TRUE(shown());
    EXPECT_EQ(overlay->scene().root, (Size{2560, 1440}));
}

TEST_F(OverlayControllerTest, ALensUnderWayLeavesOutTheRebuiltWindow) {
    overlay->pointerStart(lens, 0.5, 0.5);
    main.runPending();
    auto stream = capture.succeed(0);
    main.runPending();
    overlay->closeWindow();  // a screen change
    overlay->refreshWindow();
    EXPECT_EQ(stream->stops, 1);
    main.runPending();
    ASSERT_EQ(capture.starts.size(), 2u);
    EXPECT_EQ(capture.starts[1].request.excludedWindow, surface().windowNumber());
    EXPECT_NE(capture.starts[0].request.excludedWindow, surface().windowNumber());
}

TEST_F(OverlayControllerTest, WithoutAnyScreenGesturesStillWork) {
    displays.setDisplays({});
    overlay->pointerStart(laser, 0.7, 0.7);
    EXPECT_EQ(overlay->window(), nullptr);
    EXPECT_EQ(overlay->position(), (Point{0, 0}));
    overlay->pointerMove(0.2, 0.2);
    overlay->pointerEnd();
    main.advance(1s);

    // An unknown display falls back to the main one.
    displays.setDisplays({right, {33, "MAIN", {0, 0, 800, 600}, false, true}});
    overlay->setBlank(BlankScreen::black);
    ASSERT_TRUE(shown());
    EXPECT_EQ(surface().display().id, 33u);
}

TEST_F(OverlayControllerTest, LensFramesShowAndTheLensFollowsThePointer) {
    overlay->pointerStart(lens, 0.5, 0.5);
    main.runPending();
    capture.succeed(0);
    main.runPending();
    auto frame = std::make_shared<CapturedFrame>();
    capture.sample(0, FrameStatus::complete, frame);
    EXPECT_EQ(overlay->scene().lens.frame, nullptr);  // not before the main executor runs
    main.runPending();
    EXPECT_EQ(overlay->scene().lens.frame, frame);

    const auto& contents = overlay->scene().lens.contentsRect;
    EXPECT_NEAR(contents.centre().x, 0.5, 1e-12);
    overlay->pointerMove(0.25, 0.75);
    EXPECT_NEAR(contents.centre().x, 0.25, 1e-12);
    EXPECT_NEAR(contents.centre().y, 0.75, 1e-12);
}

// Where the capture copies the overlay too, the lens magnifies a picture
// without itself. The pointer puts the lens in the top-left quarter.
class LensInCopiedFramesTest : public OverlayControllerTest {
protected:
    static constexpr std::uint8_t ink = 250, slide = 40;

    void SetUp() override {
        copying.showsOverlay = true;
        controller = OverlayController::create(main, displays, surfaces, copying, left.id);
    }

    // A frame of the display, with the lens drawn in it when `withLens`.
    FramePtr frame(bool withLens) {
        auto pixels = std::make_shared<std::vector<std::uint8_t>>(1920u * 1080 * 4, slide);
        for (int y = 270 - 20; withLens && y < 270 + 20; ++y) {
            std::fill_n(pixels->begin() + (y * 1920 + 480 - 20) * 4, 40 * 4, ink);
        }
        auto f = std::make_shared<CapturedFrame>();
        f->width = 1920;
        f->height = 1080;
        f->stride = 1920 * 4;
        f->pixels = pixels->data();
        f->storage = pixels;
        f->requested = main.now();
        return f;
    }
    std::uint8_t shownAt(int x, int y) {
        return controller->scene().lens.frame->pixels[(y * 1920 + x) * 4];
    }

    FakeCapture copying{main};
    std::shared_ptr<OverlayController> controller;
};

TEST_F(LensInCopiedFramesTest, TheLensWaitsForAFrameWithoutItThenKeepsItselfOut) {
    controller->pointerStart(lens, 0.25, 0.25);
    main.runPending();
    copying.succeed(0);
    main.runPending();
    EXPECT_EQ(controller->scene().lens.opacity.model(), 0);  // not before a clean frame

    copying.sample(0, FrameStatus::complete, frame(false));
    main.runPending();
    EXPECT_EQ(controller->scene().lens.opacity.model(), 1);
    ASSERT_NE(controller->scene().lens.frame, nullptr);
    EXPECT_EQ(shownAt(480, 270), slide);

    main.advance(50ms);
    copying.sample(0, FrameStatus::complete, frame(true));
    main.runPending();
    EXPECT_EQ(shownAt(480, 270), slide);  // under the lens: as it was before
    EXPECT_EQ(shownAt(470, 260), slide);
    EXPECT_EQ(shownAt(1440, 810), slide);  // far from it: live
}

TEST_F(LensInCopiedFramesTest, WithoutFramesTheLensShowsAQuarterSecondLate) {
    copying.allowed = false;
    controller->pointerStart(lens, 0.25, 0.25);
    main.advance(OverlayController::lensPictureLimit - 1ms);
    EXPECT_EQ(controller->scene().lens.opacity.model(), 0);
    main.advance(1ms);
    EXPECT_EQ(controller->scene().lens.opacity.model(), 1);
}

TEST_F(OverlayControllerTest, NothingRunsForAControllerThatIsGone) {
    overlay->pointerStart(laser, 0.5, 0.5);
    overlay->clearDrawings();
    overlay->pointerEnd();
    overlay.reset();
    main.advance(5s);
    EXPECT_EQ(main.queued(), 0u);
}

}  // namespace
}  // namespace varelo
