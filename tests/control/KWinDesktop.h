#pragma once

// The KWin of tests/env/with-kwin as the Wayland services' tests see it: a
// connection of the host's kind, whose events are read when the test waits,
// and native windows of processes of their own (wayland_test_window), each
// with the app_id and title a real program gives its window.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "varelo/base/ManualExecutor.h"
#include "varelo/platform/wayland/WaylandConnection.h"
#include "varelo/testing/ChildProcess.h"

namespace varelo::test {

class KWinDesktop {
public:
    // The connection; none (and a failure) when there is no KWin.
    std::shared_ptr<WaylandConnection> connect() {
        if (std::getenv("VARELO_KWIN") == nullptr) {
            ADD_FAILURE() << "these tests need the KWin of tests/env/with-kwin (ctest starts it)";
            return nullptr;
        }
        // Events are read by the waits below, not by a main loop.
        auto connected =
            WaylandConnection::connect(executor_, [](int) { return std::make_unique<NoWatch>(); });
        if (!connected) {
            ADD_FAILURE() << connected.error();
            return nullptr;
        }
        connection_ = connected.value();
        return connection_;
    }

    // A window of a process of its own; it runs until the desktop goes.
    ChildProcess& open(const std::string& appId, const std::string& title,
                       bool fullScreen = false) {
        auto& child = *windows_.emplace_back(std::make_unique<ChildProcess>());
        std::vector<std::string> argv{VARELO_WAYLAND_TEST_WINDOW, appId, title};
        if (fullScreen) {
            argv.emplace_back("fullscreen");
        }
        const std::string runtime =
            std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
        EXPECT_TRUE(
            child.start(argv, {"WAYLAND_DISPLAY=" + std::string(std::getenv("WAYLAND_DISPLAY")),
                               "XDG_RUNTIME_DIR=" + runtime}));
        return child;
    }

    // Reads the compositor's events until the condition holds; false after
    // five seconds.
    bool waitUntil(const std::function<bool()>& condition) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < limit) {
            if (connection_ && !connection_->roundtrip()) {
                return false;
            }
            if (condition()) {
                return true;
            }
            for (auto& window : windows_) {
                window->pump(std::chrono::milliseconds(10));
            }
        }
        return condition();
    }

    // The lines a window printed: "focus", then one per key ("ctrl+shift+F").
    static std::vector<std::string> lines(const ChildProcess& window) {
        std::vector<std::string> lines;
        std::string::size_type start = 0;
        const std::string& out = window.out();
        for (auto end = out.find('\n'); end != std::string::npos; end = out.find('\n', start)) {
            lines.push_back(out.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

private:
    class NoWatch final : public ReadableWatch {
    public:
        void wait(std::function<void()>) override {}
        void cancel() override {}
    };

    ManualExecutor executor_;
    std::shared_ptr<WaylandConnection> connection_;
    std::vector<std::unique_ptr<ChildProcess>> windows_;
};

}  // namespace varelo::test
