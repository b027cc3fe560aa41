#pragma once

// A desktop whose windows the host cannot see: no application is in front,
// none runs, and asking for one to come forward does nothing.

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
};

}  // namespace varelo
