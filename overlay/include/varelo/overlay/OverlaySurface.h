#pragma once

// The window the overlay paints on: borderless, above every other window
// (full-screen slideshows included), transparent for input, never focused,
// covering one display. It paints the controller's scene, which outlives
// it. QtOverlaySurface is the desktop's; tests use a fake.

#include <cstdint>
#include <memory>
#include <optional>

#include "varelo/overlay/Geometry.h"
#include "varelo/overlay/OverlayScene.h"
#include "varelo/platform/DisplayDescription.h"

namespace varelo {

class OverlaySurface {
public:
    virtual ~OverlaySurface() = default;

    // The drawing area in points: what the scene's root takes as its size.
    [[nodiscard]] virtual Size size() const = 0;
    // Shows the window above every other one, without taking focus.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    [[nodiscard]] virtual bool shown() const = 0;
    // The window for captures to leave out, where the platform names one.
    [[nodiscard]] virtual std::optional<std::uint64_t> windowNumber() const = 0;
    // The scene changed within this area (root coordinates): repaint it soon.
    virtual void invalidate(const Rect& area) = 0;
};

// Why a desktop has nothing to draw on at all.
enum class NoDrawing {
    // No display can be reached (a console host without one, a compositor
    // that has gone).
    noDisplay,
    // The desktop lets no program draw above the others: GNOME's compositor
    // offers no layer surfaces, and any window of ours would sit below a
    // full-screen show.
    notAllowed,
};

class OverlaySurfaceFactory {
public:
    virtual ~OverlaySurfaceFactory() = default;

    // A hidden surface over the display's bounds; none when the desktop
    // cannot make one.
    [[nodiscard]] virtual std::unique_ptr<OverlaySurface> createSurface(
        const DisplayDescription& display, const OverlayScene& scene) = 0;
    // Why this desktop has nothing to draw on at all; none where it has. A
    // factory that only fails now and then (no display plugged in) has.
    [[nodiscard]] virtual std::optional<NoDrawing> noDrawing() const { return std::nullopt; }
    [[nodiscard]] bool canDraw() const { return !noDrawing(); }
};

}  // namespace varelo
