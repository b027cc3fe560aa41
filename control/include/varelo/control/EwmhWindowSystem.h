#pragma once

// The window system of an X11 desktop, as its window manager publishes it
// (EWMH): the active window (_NET_ACTIVE_WINDOW), the managed windows in the
// order they were mapped (_NET_CLIENT_LIST) and from bottom to top
// (_NET_CLIENT_LIST_STACKING), each window's class (WM_CLASS), process
// (_NET_WM_PID), title (_NET_WM_NAME in UTF-8, else WM_NAME) and state
// (_NET_WM_STATE).
//
// An application is the set of managed windows of one process (see
// RunningApplication); applications are listed in the order their first
// window was mapped, and each stands for itself, identity included, by its
// topmost window: LibreOffice by its slideshow while that plays above the
// editor. Activation asks the window manager, as a pager does (source
// indication 2), to activate that window.
//
// One XCB connection of its own, opened on first use and again after the
// server went away; without a display every answer is empty and the reason
// is logged once. The questions of one answer go to the server together:
// the application in front costs two round trips, the running applications
// three whatever their number. For one thread at a time (the main one).

#include <memory>
#include <optional>
#include <string>

#include "varelo/control/WindowSystem.h"

namespace varelo {

class EwmhWindowSystem final : public WindowSystem {
public:
    // The named display, or $DISPLAY without a name.
    explicit EwmhWindowSystem(std::optional<std::string> displayName = std::nullopt);
    ~EwmhWindowSystem() override;
    EwmhWindowSystem(const EwmhWindowSystem&) = delete;
    EwmhWindowSystem& operator=(const EwmhWindowSystem&) = delete;

    [[nodiscard]] std::optional<RunningApplication> frontmostApplication() override;
    [[nodiscard]] std::vector<RunningApplication> runningApplications() override;
    [[nodiscard]] bool isTerminated(const RunningApplication& application) override;
    [[nodiscard]] bool isActive(const RunningApplication& application) override;
    void activate(const RunningApplication& application) override;
    [[nodiscard]] std::optional<std::string> focusedWindowTitle(
        const RunningApplication& application) override;
    [[nodiscard]] bool isFullScreen(const RunningApplication& application) override;

private:
    class Connection;
    // The open connection, or null when there is no display.
    Connection* connection();

    std::string displayName_;
    std::unique_ptr<Connection> connection_;
    bool reportedUnavailable_ = false;
};

}  // namespace varelo
