#pragma once

// What the host knows of one attached display, the choice of the display
// the audience sees when the presenter has not chosen one, and of the one
// the presenter sees.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varelo {

// A rectangle in the desktop's global space: X screen pixels on X11, the
// compositor's logical coordinates on Wayland; either way the host's points.
struct DisplayBounds {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const DisplayBounds&) const = default;
};

struct DisplayDescription {
    // Names this display across restarts; never 0.
    std::uint32_t id = 0;
    // For people: the monitor's own name where it gives one. Empty when
    // nothing names it; the caller then says "Display".
    std::string name;
    DisplayBounds bounds;
    // The panel of a laptop or another built-in screen.
    bool builtIn = false;
    // The main display: exactly one in a non-empty list.
    bool main = false;
    // The connector it is on ("HDMI-1", "eDP-1"), for the small print under
    // its name; empty when it has none (a virtual monitor, no RandR).
    std::string connector{};
    // Device pixels to one unit of `bounds`: 1 on X11, where bounds are in
    // pixels; the compositor's scale on Wayland (1.5 for a 2880-pixel-wide
    // panel shown 1920 wide).
    double scale{1.0};

    bool operator==(const DisplayDescription&) const = default;
};

// The display a presentation goes to by default: among the displays that
// are neither built in nor the main one, the widest (the earlier one on
// equal widths); the main display when there is no such display; 0 for an
// empty list.
[[nodiscard]] std::uint32_t defaultPresentationDisplay(
    const std::vector<DisplayDescription>& displays);

// The display the presenter faces, where questions meant only for them go:
// with two or more displays one that is not the audience's (the main display
// when it is not, else the first other one); with one display, that one;
// none for an empty list.
[[nodiscard]] std::optional<DisplayDescription> presenterDisplay(
    const std::vector<DisplayDescription>& displays, std::uint32_t audience);

}  // namespace varelo
