#pragma once

// How a tool style becomes colours and sizes on the overlay, and how the
// phone's positions become overlay points. W and H are the width and height
// of the overlay (the display size in points), s the style's size factor.

#include <array>

#include "varelo/overlay/Geometry.h"
#include "varelo/protocol/PointerColor.h"
#include "varelo/protocol/ToolStyle.h"

namespace varelo {

// sRGB components, each 0...1.
struct Rgba {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    bool operator==(const Rgba&) const = default;
    [[nodiscard]] Rgba withAlpha(double a) const { return {red, green, blue, a}; }
};

namespace pointer {

// The largest size factor drawn. A phone sends about 0...1; a peer that sends
// more (or less than 0) is drawn at the nearest bound, so that no dimension
// becomes negative or grows without end.
inline constexpr double maxSize = 4;

[[nodiscard]] Rgba colorOf(PointerColor color);
[[nodiscard]] double clampedSize(double size);

// r: 6·s + 4 for the pen, 6 + 14·s for the other tools.
[[nodiscard]] double dotRadius(const ToolStyle& style);
// 9·s + 3.
[[nodiscard]] double penLineWidth(double size);

// The laser (or pen) dot, centred on the pointer: a disc of radius r with a
// glow of its own colour, and a light core.
struct Dot {
    Rgba color;
    double radius = 0;
    double shadowRadius = 0;  // 1.1·r, shadow colour = color, opacity 1
    double coreSide = 0;      // 0.9·r: the dot inset by 0.55·r on every side
    Rgba coreColor;           // white at 0.85, or clear on a white dot
};
[[nodiscard]] Dot dot(const ToolStyle& style);

// The trail behind the laser dot: colour at 0.45, 1.2·r wide, with a glow.
struct TrailStyle {
    Rgba stroke;
    double lineWidth = 0;
    Rgba shadow;  // the colour at opacity 0.8
    double shadowRadius = 0;
};
[[nodiscard]] TrailStyle trail(const ToolStyle& style);

struct GradientStop {
    double location = 0;  // 0 at the centre, 1 at half the side
    Rgba color;

    bool operator==(const GradientStop&) const = default;
};

// A square of side D = 2·hypot(W, H) centred on the pointer, clear within
// the hole radius R, 74 % black from 1.15·R outward, a soft rim between.
struct Spotlight {
    double side = 0;
    double holeRadius = 0;
    std::array<GradientStop, 4> stops;
};
inline constexpr double spotlightDim = 0.74;
inline constexpr double spotlightRim = 1.15;
// Where nothing can be dimmed (no compositor), the lit circle is edged
// instead: a light ring around the hole and a dark ring around that, each
// this many pixels wide, so that the edge shows on a white slide and on a
// black one alike.
inline constexpr double spotlightEdgeBand = 4;
[[nodiscard]] Spotlight spotlight(double size, Size root);

// L = (0.2·s + 0.2) · max(1, min(W, H)).
[[nodiscard]] double lensDiameter(double size, Size root);
inline constexpr double lensMagnification = 2;
inline constexpr double lensBorderWidth = 3;
inline constexpr double lensShadowRadius = 18;
inline constexpr double lensShadowOpacity = 0.55;
inline constexpr Rgba lensBorderColor{1, 1, 1, 0.9};
inline constexpr Rgba lensBackground{0.1, 0.1, 0.1, 1};

// What part of the captured frame the lens shows, in unit coordinates of the
// frame measured from its top-left corner: the region of half the lens's
// size centred on the pointer.
[[nodiscard]] Rect lensContentsRect(Point position, Size lens, Size root);

// A pen stroke: its colour, 9·s + 3 wide, with a faint black shadow.
inline constexpr double strokeShadowOpacity = 0.35;
inline constexpr double strokeShadowRadius = 2;

// The phone's position (fractions of the display from its top-left corner,
// y downward) in overlay points (origin bottom-left, y upward), clamped to
// the display. Values that are not numbers count as 0.
[[nodiscard]] Point mapPoint(double x, double y, Size root);

}  // namespace pointer
}  // namespace varelo
