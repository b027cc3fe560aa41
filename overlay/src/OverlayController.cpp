#include "varelo/overlay/OverlayController.h"

#include <algorithm>
#include <array>

namespace varelo {

std::shared_ptr<OverlayController> OverlayController::create(Executor& main,
                                                             DisplayService& displays,
                                                             OverlaySurfaceFactory& surfaces,
                                                             DisplayCapture& capture,
                                                             std::uint32_t displayID) {
    std::shared_ptr<OverlayController> controller(
        new OverlayController(main, displays, surfaces, capture, displayID));
    controller->magnifier_->onFrame = [weak = controller->weak_from_this()](FramePtr frame) {
        if (auto self = weak.lock()) {
            self->showFrame(std::move(frame));
        }
    };
    return controller;
}

OverlayController::OverlayController(Executor& main, DisplayService& displays,
                                     OverlaySurfaceFactory& surfaces, DisplayCapture& capture,
                                     std::uint32_t displayID)
    : main_(main),
      displays_(displays),
      surfaces_(surfaces),
      displayID_(displayID),
      magnifier_(Magnifier::create(main, capture, displays)) {
    if (capture.framesShowOverlay()) {
        lensFree_.emplace();
    }
}

// Window ------------------------------------------------------------------

bool OverlayController::needsWindow() const {
    return active_ || blank_ != BlankScreen::none || !scene_.pen.strokes.empty();
}

void OverlayController::refreshWindow() {
    hideWork_.cancel();
    if (needsWindow()) {
        if (!window_) {
            window_ = createPanel();
            if (!window_) {
                return;
            }
            if (active_ && style_.tool == PointerTool::magnifier &&
                (magnifier_->running() || magnifier_->starting())) {
                // A lens under way while the window was rebuilt (a screen
                // change): the capture must leave out the new window. A lens
                // just starting starts its capture itself.
                magnifier_->start(displayID_, window_->windowNumber());
            }
        }
        window_->orderFront();
        return;
    }
    if (window_) {
        hideWork_ = main_.postAfter(hideDelay, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->hideIfUnused();
            }
        });
    }
}

void OverlayController::hideIfUnused() {
    if (window_ && !needsWindow()) {
        window_->orderOut();  // kept for the next gesture
    }
}

std::unique_ptr<OverlaySurface> OverlayController::createPanel() {
    const auto displays = displays_.displays();
    auto display = std::find_if(displays.begin(), displays.end(),
                                [&](const auto& d) { return d.id == displayID_; });
    if (display == displays.end()) {
        display = std::find_if(displays.begin(), displays.end(), [](auto& d) { return d.main; });
    }
    if (display == displays.end()) {
        return nullptr;  // no screen at all; the next refresh tries again
    }
    auto surface = surfaces_.createSurface(*display, scene_);
    if (surface) {
        scene_.root = surface->size();
    }
    return surface;
}

void OverlayController::closeWindow() {
    hideWork_.cancel();
    if (auto window = std::move(window_)) {
        window->orderOut();
    }
}

void OverlayController::setDisplay(std::uint32_t displayID) {
    if (displayID == displayID_) {
        return;
    }
    displayID_ = displayID;
    // The strokes belong to the display being left: they go with its window
    // at once instead of fading in on the new one.
    scene_.pen.strokes.clear();
    currentStroke_.reset();
    if (active_ && style_.tool == PointerTool::pen) {
        beginStroke();
    }
    closeWindow();
    magnifier_->stopNow();
    if (lensFree_) {
        lensFree_->reset();
    }
    refreshWindow();
}

// Blanking and clearing -----------------------------------------------------

void OverlayController::setBlank(BlankScreen blank) {
    blank_ = blank;
    refreshWindow();  // the window is up before the sheet fades in
    const Rgba before = scene_.blank.color;
    if (blank == BlankScreen::black) {
        scene_.blank.color = {0, 0, 0, 1};
    } else if (blank == BlankScreen::white) {
        scene_.blank.color = {1, 1, 1, 1};
    }
    if (scene_.blank.color != before && scene_.blank.opacity.visible()) {
        invalidate(painted::full(scene_));
    }
    fade(scene_.blank.opacity, blank == BlankScreen::none ? 0 : 1);
}

void OverlayController::clearDrawings() {
    if (scene_.pen.strokes.empty()) {
        return;
    }
    auto cleared = scene_.pen.strokes;
    for (auto& stroke : cleared) {
        fade(stroke->opacity, 0);
    }
    main_.postAfter(Opacity::fadeDuration, [weak = weak_from_this(), cleared] {
        if (auto self = weak.lock()) {
            self->removeStrokes(cleared);
        }
    });
    currentStroke_.reset();
    if (active_ && style_.tool == PointerTool::pen) {
        // The stroke under way fades with the others, and the finger keeps
        // drawing: a new stroke starts where it is.
        beginStroke();
    }
    main_.postAfter(clearRefreshDelay, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->refreshWindow();
        }
    });
}

void OverlayController::removeStrokes(const std::vector<std::shared_ptr<PenStroke>>& cleared) {
    std::erase_if(scene_.pen.strokes, [&](const auto& stroke) {
        if (std::find(cleared.begin(), cleared.end(), stroke) == cleared.end()) {
            return false;
        }
        invalidate(stroke->paintedBounds());
        return true;
    });
}

// Gestures ------------------------------------------------------------------

void OverlayController::pointerStart(const ToolStyle& style, double x, double y) {
    style_ = style;
    active_ = true;
    refreshWindow();  // builds the window, so that root has its size
    frameTimer_.cancel();
    waitingMove_.reset();  // a move of the gesture before: this one starts elsewhere
    changeLayers([&] {
        position_ = pointer::mapPoint(x, y, scene_.root);
        applyStyle();
        trailPoints_.clear();
        switch (style_.tool) {
            case PointerTool::laser:
                fade(scene_.dot.opacity, 1);
                if (style_.trail) {
                    fade(scene_.trail.opacity, 1);
                    scheduleFrame(frameInterval);
                }
                break;
            case PointerTool::spotlight:
                fade(scene_.spotlight.opacity, 1);
                break;
            case PointerTool::magnifier:
                if (lensFree_ && !magnifier_->running()) {
                    // A capture that copies the lens too: the first frame is
                    // taken without it, so the lens has something to show
                    // where it sits (else its dark background until it moves).
                    lensFree_->reset();
                    awaitLensPicture();
                } else {
                    fade(scene_.lens.opacity, 1);
                }
                magnifier_->start(
                    displayID_, window_ ? window_->windowNumber() : std::optional<std::uint64_t>());
                break;
            case PointerTool::pen:
                fade(scene_.dot.opacity, 1);
                beginStroke();
                break;
        }
        updatePositions();
    });
}

void OverlayController::pointerMove(double x, double y) {
    if (!active_) {
        return;
    }
    if (style_.tool == PointerTool::pen) {
        // Every point shapes the line.
        changeLayers([&] {
            position_ = pointer::mapPoint(x, y, scene_.root);
            addStrokePoint();
            updatePositions();
        });
        return;
    }
    waitingMove_ = Point{x, y};
    if (frameTimer_.pending()) {
        return;  // the coming frame draws it
    }
    const TimePoint now = main_.now();
    if (!lastFrame_ || now - *lastFrame_ >= frameInterval) {
        frame();
    } else {
        scheduleFrame(*lastFrame_ + frameInterval - now);
    }
}

void OverlayController::pointerEnd() {
    if (!active_) {
        return;
    }
    if (waitingMove_) {
        // The gesture ends where the finger last was.
        changeLayers([&] {
            applyWaitingMove();
            updatePositions();
        });
    }
    active_ = false;
    lensShowWork_.cancel();
    fade(scene_.dot.opacity, 0);
    fade(scene_.trail.opacity, 0);
    fade(scene_.spotlight.opacity, 0);
    fade(scene_.lens.opacity, 0);
    frameTimer_.cancel();
    trailPoints_.clear();
    currentStroke_.reset();  // the finished stroke stays
    if (style_.tool == PointerTool::magnifier) {
        magnifier_->scheduleStop();
    }
    refreshWindow();
}

// Drawing -------------------------------------------------------------------

void OverlayController::applyStyle() {
    const double s = style_.size;
    scene_.dot.geometry = pointer::dot(style_);
    scene_.trail.style = pointer::trail(style_);
    scene_.trail.path.clear();
    scene_.spotlight.geometry = pointer::spotlight(s, scene_.root);
    scene_.lens.diameter = pointer::lensDiameter(s, scene_.root);
}

void OverlayController::updatePositions() {
    scene_.dot.centre = position_;
    scene_.spotlight.centre = position_;
    scene_.lens.centre = position_;
    if (style_.tool == PointerTool::magnifier) {
        updateLensContents();
    }
    if (style_.tool == PointerTool::laser && style_.trail) {
        updateTrail();
    }
}

void OverlayController::updateLensContents() {
    const double l = scene_.lens.diameter;
    scene_.lens.contentsRect = pointer::lensContentsRect(position_, {l, l}, scene_.root);
}

void OverlayController::scheduleFrame(Duration delay) {
    if (frameTimer_.pending()) {
        return;
    }
    frameTimer_ = main_.postAfter(delay, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->frame();
        }
    });
}

void OverlayController::frame() {
    lastFrame_ = main_.now();
    const bool trail = active_ && style_.tool == PointerTool::laser && style_.trail;
    const Rect trailBefore = painted::trail(scene_.trail);
    changeLayers([&] {
        applyWaitingMove();
        updatePositions();
    });
    if (trail) {
        // The trail changes shape within its bounds too as entries age.
        invalidate(trailBefore);
        invalidate(painted::trail(scene_.trail));
        // It shrinks to the dot while the finger rests: frames go on.
        scheduleFrame(frameInterval);
    }
}

void OverlayController::applyWaitingMove() {
    if (!waitingMove_) {
        return;
    }
    position_ = pointer::mapPoint(waitingMove_->x, waitingMove_->y, scene_.root);
    waitingMove_.reset();
    if (style_.tool == PointerTool::laser && style_.trail) {
        trailPoints_.add(position_, main_.now());
    }
}

void OverlayController::updateTrail() {
    scene_.trail.path = trailPoints_.update(main_.now(), position_);
}

void OverlayController::beginStroke() {
    currentStroke_ = std::make_shared<PenStroke>(pointer::colorOf(style_.color),
                                                 pointer::penLineWidth(style_.size), position_);
    scene_.pen.strokes.push_back(currentStroke_);
    invalidate(currentStroke_->paintedBounds());
}

void OverlayController::addStrokePoint() {
    if (currentStroke_ && currentStroke_->add(position_)) {
        invalidate(currentStroke_->changedBounds());
    }
}

void OverlayController::showFrame(FramePtr frame) {
    if (lensFree_) {
        // The frame shows the lens too: the lens magnifies a picture
        // without itself.
        noteLens();
        frame = lensFree_->refresh(*frame, main_.now());
        if (!frame) {
            return;
        }
    }
    scene_.lens.frame = std::move(frame);
    if (lensShowWork_.pending()) {
        showLens();
    }
    if (scene_.lens.opacity.visible()) {
        invalidate(painted::lens(scene_.lens));
    }
}

// Repainting ----------------------------------------------------------------

template <typename Change>
void OverlayController::changeLayers(Change&& change) {
    auto areas = [this] {
        std::array<Rect, 4> a{};
        if (scene_.dot.opacity.visible()) {
            a[0] = painted::dot(scene_.dot);
        }
        if (scene_.trail.opacity.visible()) {
            a[1] = painted::trail(scene_.trail);
        }
        if (scene_.spotlight.opacity.visible()) {
            a[2] = painted::spotlightHole(scene_.spotlight);
        }
        if (scene_.lens.opacity.visible()) {
            a[3] = painted::lens(scene_.lens);
        }
        return a;
    };
    const auto before = areas();
    change();
    const auto after = areas();
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] != after[i]) {
            invalidate(before[i]);
            invalidate(after[i]);
        }
    }
}

void OverlayController::invalidate(const Rect& area) {
    // Every change on screen passes here, the lens's moves and fades too.
    noteLens();
    if (window_ && !area.empty()) {
        window_->invalidate(area);
    }
}

void OverlayController::awaitLensPicture() {
    lensShowWork_.cancel();
    lensShowWork_ = main_.postAfter(lensPictureLimit, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->showLens();
        }
    });
}

void OverlayController::showLens() {
    lensShowWork_.cancel();
    if (active_ && style_.tool == PointerTool::magnifier) {
        fade(scene_.lens.opacity, 1);
        invalidate(painted::lens(scene_.lens));
    }
}

void OverlayController::noteLens() {
    if (!lensFree_) {
        return;
    }
    const Size root = scene_.root;
    std::optional<Rect> area;
    if (scene_.lens.opacity.visible() && root.width > 0 && root.height > 0) {
        // From the scene's bottom-left origin to the frame's top-left one.
        const Rect lens = painted::lens(scene_.lens);
        area = Rect{lens.x / root.width, (root.height - lens.top()) / root.height,
                    lens.width / root.width, lens.height / root.height};
    }
    lensFree_->lensAt(main_.now(), area);
}

void OverlayController::fade(Opacity& opacity, double target) {
    opacity.fadeTo(target, main_.now());
    if (opacity.fading() && !animationTick_.pending()) {
        animationTick_ = main_.postAfter(frameInterval, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->animate();
            }
        });
    }
}

void OverlayController::animate() {
    const TimePoint now = main_.now();
    bool more = false;
    auto step = [&](Opacity& opacity, const Rect& area) {
        if (opacity.fading()) {
            more = opacity.tick(now) || more;
            invalidate(area);
        }
    };
    // The sheet and the dimming cover the whole display.
    step(scene_.blank.opacity, painted::full(scene_));
    step(scene_.spotlight.opacity, painted::full(scene_));
    step(scene_.lens.opacity, painted::lens(scene_.lens));
    step(scene_.trail.opacity, painted::trail(scene_.trail));
    step(scene_.dot.opacity, painted::dot(scene_.dot));
    for (auto& stroke : scene_.pen.strokes) {
        step(stroke->opacity, stroke->paintedBounds());
    }
    if (more) {
        animationTick_ = main_.postAfter(frameInterval, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->animate();
            }
        });
    }
}

}  // namespace varelo
