#pragma once

// A desktop whose windows the host cannot see (GNOME's Wayland session: its
// compositor tells no program of the others): no application is in front,
// none runs, asking for one to come forward does nothing, and none of that
// says anything of what really runs. seesWindows() says so, and the slide
// driver and the monitor turn to the bridges and the phone's choice.

#include "varelo/control/WindowSystem.h"

namespace varelo {

class NoWindowSystem final : public WindowSystem {
public:
    std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
    std::vector<RunningApplication> runningApplications() override { return {}; }
    bool isTerminated(const RunningApplication&) override { return true; }
    bool isActive(const RunningApplication&) override { return false; }
    void activate(const RunningApplication&) override {}
    std::optional<std::string> focusedWindowTitle(const RunningApplication&) override {
        return std::nullopt;
    }
    bool isFullScreen(const RunningApplication&) override { return false; }
    bool seesWindows() const override { return false; }
};

}  // namespace varelo
