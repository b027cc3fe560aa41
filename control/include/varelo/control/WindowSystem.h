#pragma once

// What the slide driver and the presentation monitor ask of the desktop
// about running applications: which one is in front, which ones run, bring
// one to the front, and the title of its focused window.
//
// On X11 the window manager knows this (EWMH, EwmhWindowSystem); on Wayland
// the compositor, where it tells (ForeignToplevelWindowSystem,
// PlasmaWindowSystem); GNOME's tells nothing (NoWindowSystem). Tests use
// FakeWindowSystem. Called on the main thread only. Every answer is fresh:
// nothing is cached between calls, so an application that quit or a window
// that was raised since is seen at once.

#include <optional>
#include <string>
#include <vector>

#include "varelo/control/RunningApplication.h"

namespace varelo {

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // The application of the active window; none when no window is active
    // (or the desktop cannot be reached).
    [[nodiscard]] virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // Every application with a window, each once, in a stable order: an
    // application keeps its place for as long as it has windows.
    [[nodiscard]] virtual std::vector<RunningApplication> runningApplications() = 0;
    // The application has no window left.
    [[nodiscard]] virtual bool isTerminated(const RunningApplication& application) = 0;
    // The active window belongs to the application.
    [[nodiscard]] virtual bool isActive(const RunningApplication& application) = 0;
    // Asks for the application's window to become the active one. The
    // window manager carries it out a moment later.
    virtual void activate(const RunningApplication& application) = 0;
    // The title of the application's window, in UTF-8; none when it has no
    // title or the window is gone.
    [[nodiscard]] virtual std::optional<std::string> focusedWindowTitle(
        const RunningApplication& application) = 0;
    // Whether a window of the application fills its screen as the window
    // manager's full-screen state: how a PDF viewer's presentation shows,
    // which the viewer itself does not report.
    [[nodiscard]] virtual bool isFullScreen(const RunningApplication& application) = 0;
    // Whether the desktop shows the host its windows at all. Where it does
    // not, the answers above are empty, and none of them says that an
    // application has quit or is not in front: the slide driver then finds
    // its target by other means.
    [[nodiscard]] virtual bool seesWindows() const { return true; }
};

}  // namespace varelo
