#pragma once

// The host with the console front end: the application model with every
// service of this desktop (settings file, keyring or private file, the
// displays, permissions and key strokes of the display server in use,
// XDG autostart), the server on its own thread, state lines on standard
// output, the pairing question on standard input. Runs until SIGINT or
// SIGTERM, then closes every connection and returns the exit status.
//
// On a reachable X display it runs on the Qt event loop, without tray or
// windows, and draws the overlay and the magnifier's lens as the tray
// application does. Without one it runs on an Asio loop and draws nothing:
// the phone is told so when it asks for a pointer or blanking.

#include <cstdint>
#include <optional>

#include "varelo/ui/DesktopBackend.h"

namespace varelo {

enum class ConsoleLaunch {
    // --headless, or no graphical session to show anything else in.
    headless,
    // A graphical session without an X display the tray could use.
    graphicalSession,
};

// A port given is the listener's or nothing: the host does not start
// without it.
// `displayReachable`: an X display, or the Wayland compositor of `backend`.
[[nodiscard]] int runConsoleHost(ConsoleLaunch launch, bool displayReachable, int argc, char** argv,
                                 std::optional<std::uint16_t> port, const DesktopBackend& backend);

}  // namespace varelo
