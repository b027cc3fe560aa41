#pragma once

// A window system for tests: applications are added, brought to the front
// and quit by the test; activation is recorded and, unless the test says
// otherwise, takes effect at once. Windows are numbered from 1 in the order
// added.

#include <optional>
#include <string>
#include <vector>

#include "varelo/control/WindowSystem.h"

namespace varelo {

class FakeWindowSystem final : public WindowSystem {
public:
    enum class Activation { immediate, recordedOnly };

    explicit FakeWindowSystem(Activation activation = Activation::immediate)
        : activation_(activation) {}

    // Starts an application with one window; returns what the window system
    // answers for it.
    RunningApplication launch(std::optional<std::string> identity,
                              std::optional<std::string> title = std::nullopt,
                              std::optional<std::string> name = std::nullopt);
    // Starts one as a Wayland compositor shows it: without a process.
    RunningApplication launchWithoutProcess(std::optional<std::string> identity,
                                            std::optional<std::string> title = std::nullopt);
    // Makes the application's window the active one.
    void bringToFront(const RunningApplication& application);
    // Closes every window of the application.
    void quit(const RunningApplication& application);
    void setTitle(const RunningApplication& application, std::optional<std::string> title);
    void setFullScreen(const RunningApplication& application, bool fullScreen);

    // What activate() was asked for, in order.
    [[nodiscard]] const std::vector<RunningApplication>& activations() const {
        return activations_;
    }
    // How many titles were read.
    [[nodiscard]] int titleReads() const { return titleReads_; }

    [[nodiscard]] std::optional<RunningApplication> frontmostApplication() override;
    [[nodiscard]] std::vector<RunningApplication> runningApplications() override;
    [[nodiscard]] bool isTerminated(const RunningApplication& application) override;
    [[nodiscard]] bool isActive(const RunningApplication& application) override;
    void activate(const RunningApplication& application) override;
    [[nodiscard]] std::optional<std::string> focusedWindowTitle(
        const RunningApplication& application) override;
    [[nodiscard]] bool isFullScreen(const RunningApplication& application) override;

private:
    struct Window {
        RunningApplication application;
        std::optional<std::string> title;
        bool fullScreen = false;
    };
    Window* find(const RunningApplication& application);

    Activation activation_;
    std::vector<Window> windows_;
    std::optional<WindowId> active_;
    std::vector<RunningApplication> activations_;
    int titleReads_ = 0;
    WindowId nextWindow_ = 1;
};

}  // namespace varelo
