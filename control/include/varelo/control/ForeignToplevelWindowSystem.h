#pragma once

// The window system of a wlroots compositor (sway and its kin), as its
// foreign-toplevel manager (zwlr_foreign_toplevel_manager_v1) publishes it:
// every toplevel window with its app_id, title, parent and states
// (activated, full screen, minimised), and a request to activate one.
//
// A toplevel carries no process here. An application is the toplevels that
// share an app_id (Impress's editing window and its slideshow are one, both
// "libreoffice-impress"); a toplevel without an app_id is an application of
// its own. Applications are listed in the order their first toplevel was
// announced. Each stands for itself by its chosen toplevel: the activated
// one, else the one activated last, else the first. `window` is our own
// number for a toplevel, from 1, never reused.
//
// Answers come from the state the compositor last reported complete (its
// `done` event), as of the last dispatch: events are read on the main loop
// whenever they arrive, so an answer may lag the compositor by the events
// not yet dispatched. activate() is a request; the compositor carries it out
// a moment later and reports the new activated state as an event. It uses
// the first seat the compositor offers.
//
// Runs on the main executor of the shared WaylandConnection; for the main
// thread only. Once the connection is lost every answer is empty.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "varelo/base/Result.h"
#include "varelo/control/WindowSystem.h"

struct wl_seat;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace varelo {

class WaylandConnection;

class ForeignToplevelWindowSystem final : public WindowSystem {
public:
    // Binds the compositor's manager (and its first seat) and reads the
    // toplevels open now with one round trip. The error says why there is
    // none: the compositor offers no foreign-toplevel manager (KWin, GNOME)
    // or the connection is lost.
    [[nodiscard]] static Result<std::unique_ptr<ForeignToplevelWindowSystem>, std::string> create(
        std::shared_ptr<WaylandConnection> connection);

    ~ForeignToplevelWindowSystem() override;
    ForeignToplevelWindowSystem(const ForeignToplevelWindowSystem&) = delete;
    ForeignToplevelWindowSystem& operator=(const ForeignToplevelWindowSystem&) = delete;

    [[nodiscard]] std::optional<RunningApplication> frontmostApplication() override;
    [[nodiscard]] std::vector<RunningApplication> runningApplications() override;
    [[nodiscard]] bool isTerminated(const RunningApplication& application) override;
    [[nodiscard]] bool isActive(const RunningApplication& application) override;
    void activate(const RunningApplication& application) override;
    [[nodiscard]] std::optional<std::string> focusedWindowTitle(
        const RunningApplication& application) override;
    [[nodiscard]] bool isFullScreen(const RunningApplication& application) override;

private:
    struct Toplevel;
    class Listeners;

    ForeignToplevelWindowSystem(std::shared_ptr<WaylandConnection> connection,
                                zwlr_foreign_toplevel_manager_v1* manager);

    // The toplevels the compositor has reported complete, first seen first;
    // none once the connection is lost.
    [[nodiscard]] std::vector<const Toplevel*> shown() const;
    // The application a toplevel belongs to, standing by its chosen toplevel.
    [[nodiscard]] RunningApplication applicationOf(const Toplevel& toplevel) const;
    [[nodiscard]] bool belongsTo(const Toplevel& toplevel,
                                 const RunningApplication& application) const;
    [[nodiscard]] const Toplevel* chosenOf(const RunningApplication& application) const;
    [[nodiscard]] const Toplevel* active() const;
    [[nodiscard]] const Toplevel* byWindow(WindowId window) const;
    void forget(Toplevel& toplevel);

    std::shared_ptr<WaylandConnection> connection_;
    zwlr_foreign_toplevel_manager_v1* manager_;
    wl_seat* seat_ = nullptr;
    std::vector<std::unique_ptr<Toplevel>> toplevels_;
    WindowId nextWindow_ = 1;
    // Counts activations, so the toplevel activated last is known.
    std::uint64_t activations_ = 0;
    bool reportedNoSeat_ = false;
};

}  // namespace varelo
