#pragma once

// The window system of KDE Plasma's Wayland desktop, as KWin publishes it
// through plasma window management (org_kde_plasma_window_management,
// version 13 or later): every window with its app_id, title, process and
// states (active, full screen), and the stacking order. KWin grants the
// interface only to programs whose desktop entry lists it in
// X-KDE-Wayland-Interfaces, as Varelo's does.
//
// KWin tells of changes as they happen, so the answers come from the state
// it last reported, read on the main loop as the events arrive: no question
// waits for the compositor. A window counts once KWin has sent all it knows
// of it (initial_state), and no longer once it is unmapped.
//
// As on X11 (EwmhWindowSystem), an application is the set of windows of one
// process, or without a process those of one app_id, listed in the order
// their first window was mapped; each stands for itself, identity (its
// app_id) included, by its topmost window. Activation asks KWin to make
// that window active, and to unminimise it.
//
// Without the interface (not granted, or not KWin) or once the compositor
// has gone, every answer is empty; the reason is logged once. Used from the
// main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "varelo/control/WindowSystem.h"

struct org_kde_plasma_window_management;

namespace varelo {

class WaylandConnection;

class PlasmaWindowSystem final : public WindowSystem {
public:
    // Binds window management and reads the windows there are, with two
    // round trips.
    explicit PlasmaWindowSystem(std::shared_ptr<WaylandConnection> connection);
    ~PlasmaWindowSystem() override;
    PlasmaWindowSystem(const PlasmaWindowSystem&) = delete;
    PlasmaWindowSystem& operator=(const PlasmaWindowSystem&) = delete;

    // Whether KWin granted window management and the connection still
    // stands.
    [[nodiscard]] bool available() const;

    [[nodiscard]] std::optional<RunningApplication> frontmostApplication() override;
    [[nodiscard]] std::vector<RunningApplication> runningApplications() override;
    [[nodiscard]] bool isTerminated(const RunningApplication& application) override;
    [[nodiscard]] bool isActive(const RunningApplication& application) override;
    void activate(const RunningApplication& application) override;
    [[nodiscard]] std::optional<std::string> focusedWindowTitle(
        const RunningApplication& application) override;
    [[nodiscard]] bool isFullScreen(const RunningApplication& application) override;

private:
    struct Window;
    struct Events;

    // The windows KWin has described fully, in the order they were mapped.
    [[nodiscard]] std::vector<const Window*> readyWindows() const;
    [[nodiscard]] const Window* activeWindow() const;
    // Higher is nearer the top; windows the stacking order lacks are lowest.
    [[nodiscard]] std::size_t stackingRank(const Window& window) const;
    [[nodiscard]] RunningApplication describe(const Window& window) const;
    [[nodiscard]] bool belongsTo(const Window& window, const RunningApplication& application) const;
    // The window commands to the application go to: the active one when it
    // is in front, else the one the application was given with if it is
    // still there, else its topmost.
    [[nodiscard]] const Window* windowFor(const RunningApplication& application) const;

    void addWindow(std::uint32_t id, const char* uuid);
    void removeWindow(const Window& window);

    std::shared_ptr<WaylandConnection> connection_;
    org_kde_plasma_window_management* manager_ = nullptr;
    std::vector<std::unique_ptr<Window>> windows_;
    std::vector<std::string> stacking_;  // window uuids, bottom to top
    WindowId nextId_ = 1;
};

}  // namespace varelo
