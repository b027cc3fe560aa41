#pragma once

// The overlay over the presentation display: a click-through window above
// everything else, and on it, bottom to top, the blanking sheet, the pen
// strokes, the spotlight, the magnifier lens, the laser trail and the dot.
// The application model forwards the phone's pointer, blank and clear
// commands here and reads blank() back for its status messages.
//
// The window exists from the first moment something needs showing; when
// nothing does any more it is ordered out 0.35 s later and kept for reuse,
// until the display changes or the application model closes it after a
// screen change. Layers fade in and out over 0.18 s.
//
// Moves reach the screen once a frame at most: a move is drawn at once when
// the last frame is a frame ago, otherwise it waits for the next frame, and
// a newer move replaces it meanwhile. The laser's trail is rebuilt on its
// own frame tick, which also draws the waiting move. However fast a phone
// sends, the work per second stays that of 60 frames. A pen's moves are
// each a point of its line and are all drawn.
//
// Main executor only; every timer runs there and holds the controller weakly.
// The executor's clock is the overlay's frame clock.

#include <cstdint>
#include <memory>
#include <optional>

#include "varelo/base/Executor.h"
#include "varelo/overlay/LensFreeFrames.h"
#include "varelo/overlay/Magnifier.h"
#include "varelo/overlay/OverlayScene.h"
#include "varelo/overlay/OverlaySurface.h"
#include "varelo/overlay/Trail.h"
#include "varelo/platform/DisplayService.h"
#include "varelo/protocol/BlankScreen.h"
#include "varelo/protocol/ToolStyle.h"

namespace varelo {

class OverlayController : public std::enable_shared_from_this<OverlayController> {
public:
    static constexpr Duration hideDelay = std::chrono::milliseconds(350);
    static constexpr Duration clearRefreshDelay = std::chrono::milliseconds(300);
    // The trail's refresh and the fades' frames: 60 a second.
    static constexpr Duration frameInterval = std::chrono::nanoseconds(16'666'667);
    // Where frames show the lens too, how long a new lens waits for a frame
    // taken without it before it shows anyway.
    static constexpr Duration lensPictureLimit = std::chrono::milliseconds(250);

    // Everything given must outlive the controller.
    [[nodiscard]] static std::shared_ptr<OverlayController> create(Executor& main,
                                                                   DisplayService& displays,
                                                                   OverlaySurfaceFactory& surfaces,
                                                                   DisplayCapture& capture,
                                                                   std::uint32_t displayID);

    // Moves the overlay to another display: strokes removed, window dropped,
    // capture stopped. The same display changes nothing.
    void setDisplay(std::uint32_t displayID);
    void setBlank(BlankScreen blank);
    // Fades out and removes the pen strokes. A pen gesture under way goes on
    // drawing: its remaining moves make a new stroke from where it is.
    void clearDrawings();

    // x and y are the phone's fractions of the display, from its top-left
    // corner, y downward; they are clamped to the display.
    void pointerStart(const ToolStyle& style, double x, double y);
    void pointerMove(double x, double y);
    void pointerEnd();

    // Shows the window when something needs it (building one if there is
    // none), or orders it out 0.35 s from now otherwise.
    void refreshWindow();
    // Orders the window out and drops it, so that the next one is built for
    // the display's current geometry (after a screen change).
    void closeWindow();

    [[nodiscard]] BlankScreen blank() const { return blank_; }
    [[nodiscard]] std::uint32_t displayID() const { return displayID_; }
    [[nodiscard]] bool active() const { return active_; }
    [[nodiscard]] Point position() const { return position_; }
    [[nodiscard]] const ToolStyle& style() const { return style_; }
    [[nodiscard]] const OverlayScene& scene() const { return scene_; }
    [[nodiscard]] OverlaySurface* window() const { return window_.get(); }
    [[nodiscard]] Magnifier& magnifier() { return *magnifier_; }
    // Why nothing the phone asks for can show at all, where that is so.
    [[nodiscard]] std::optional<NoDrawing> noDrawing() const { return surfaces_.noDrawing(); }
    // The window is up: what the overlay draws is on the screen.
    [[nodiscard]] bool showing() const { return window_ && window_->shown(); }
    // A gesture is under way, the display is blanked, or strokes remain.
    [[nodiscard]] bool needsWindow() const;

private:
    OverlayController(Executor& main, DisplayService& displays, OverlaySurfaceFactory& surfaces,
                      DisplayCapture& capture, std::uint32_t displayID);

    [[nodiscard]] std::unique_ptr<OverlaySurface> createPanel();
    void hideIfUnused();
    void fade(Opacity& opacity, double target);
    void animate();

    // Runs a change of the pointer layers and repaints what they covered
    // before and cover after.
    template <typename Change>
    void changeLayers(Change&& change);
    void invalidate(const Rect& area);

    void applyStyle();
    void updatePositions();
    void updateLensContents();
    // The next frame, `delay` from now, unless one is already due.
    void scheduleFrame(Duration delay);
    // Draws the waiting move, and the trail as it is now.
    void frame();
    // Moves the pointer to the waiting move, if there is one.
    void applyWaitingMove();
    void updateTrail();
    void beginStroke();
    void addStrokePoint();
    void showFrame(FramePtr frame);
    // Tells lensFree_ where the lens is now.
    void noteLens();
    // Shows the lens once the first frame is in, or lensPictureLimit from now.
    void awaitLensPicture();
    void showLens();
    void removeStrokes(const std::vector<std::shared_ptr<PenStroke>>& cleared);

    Executor& main_;
    DisplayService& displays_;
    OverlaySurfaceFactory& surfaces_;
    std::uint32_t displayID_;
    // Declared before the window, which paints it.
    OverlayScene scene_;
    std::unique_ptr<OverlaySurface> window_;
    ToolStyle style_{PointerTool::laser, PointerColor::red, 0.5, true};
    bool active_ = false;
    Point position_;
    Trail trailPoints_;
    // The newest move not drawn yet, in the phone's fractions.
    std::optional<Point> waitingMove_;
    // When the last frame was drawn; none before the first.
    std::optional<TimePoint> lastFrame_;
    TimerHandle frameTimer_;
    std::shared_ptr<PenStroke> currentStroke_;
    BlankScreen blank_ = BlankScreen::none;
    TimerHandle hideWork_;
    TimerHandle animationTick_;
    std::shared_ptr<Magnifier> magnifier_;
    // Only where the capture's frames show the overlay, lens and all.
    std::optional<LensFreeFrames> lensFree_;
    // The lens waiting for a frame taken without it.
    TimerHandle lensShowWork_;
};

}  // namespace varelo
