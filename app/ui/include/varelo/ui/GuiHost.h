#pragma once

// The host with the desktop front end: the application model with every
// service of this desktop (HostServices), the overlay and the capture of its
// display server, on the Qt event loop (Qt's xcb or wayland platform); the tray icon and its menu
// window (or, without a system tray, the menu as a window of its own), the welcome window, and the
// pairing dialog. A second start hands its request to the running host and ends. Runs until Quit,
// SIGINT or SIGTERM, then closes every connection.

#include <cstdint>
#include <optional>

#include "varelo/ui/DesktopBackend.h"

namespace varelo {

// A port given is the listener's or nothing: the host does not start
// without it.
[[nodiscard]] int runGuiHost(int argc, char** argv, std::optional<std::uint16_t> port,
                             const DesktopBackend& backend);

}  // namespace varelo
