#pragma once

// A fixture for tests on the headless sway of tests/env/with-sway: the
// foreign-toplevel window system on a connection of the test's own, whose
// events the test dispatches until what it waits for shows or a deadline
// passes, and programs started natively on that desktop.

#include <gtest/gtest.h>
#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "varelo/base/ManualExecutor.h"
#include "varelo/control/ForeignToplevelWindowSystem.h"
#include "varelo/platform/wayland/WaylandConnection.h"
#include "varelo/testing/AppsTesting.h"

namespace varelo::test {

using namespace std::chrono_literals;

// Events are dispatched by the test's own round trips.
class NoWatch final : public ReadableWatch {
public:
    void wait(std::function<void()>) override {}
    void cancel() override {}
};

class SwayToplevels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::getenv("VARELO_SWAY") != nullptr)
            << "these tests need the desktop of tests/env/with-sway (ctest starts it)";
        auto connected =
            WaylandConnection::connect(main, [](int) { return std::make_unique<NoWatch>(); });
        ASSERT_TRUE(connected) << connected.error();
        connection = *connected;
        auto made = ForeignToplevelWindowSystem::create(connection);
        ASSERT_TRUE(made) << made.error();
        windows = std::move(*made);
    }

    // Dispatches the compositor's events until the condition holds; false
    // after the limit. Waits on the connection, not on a clock.
    bool dispatchUntil(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = 10s) {
        const auto deadline = Clock::now() + limit;
        while (true) {
            if (!connection->roundtrip()) {
                return false;
            }
            if (condition()) {
                return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left <= 0ms) {
                return false;
            }
            pollfd readable{wl_display_get_fd(connection->display()), POLLIN, 0};
            ::poll(&readable, 1, static_cast<int>(std::min(left, 200ms).count()));
        }
    }

    // A foot terminal with the app_id and title, running a shell that waits.
    std::unique_ptr<StartedProgram> foot(const std::string& appId, const std::string& title) {
        return std::make_unique<StartedProgram>(std::vector<std::string>{
            "/usr/bin/foot", "-a", appId, "-T", title, "/bin/sh", "-c", "exec sleep 600"});
    }

    std::optional<RunningApplication> running(const std::string& appId) {
        for (const RunningApplication& application : windows->runningApplications()) {
            if (application.bundleIdentifier == appId) {
                return application;
            }
        }
        return std::nullopt;
    }

    std::vector<std::string> identities() {
        std::vector<std::string> names;
        for (const RunningApplication& application : windows->runningApplications()) {
            names.push_back(application.bundleIdentifier.value_or("(none)"));
        }
        return names;
    }

    bool inFront(const std::string& appId) {
        const auto front = windows->frontmostApplication();
        return front && front->bundleIdentifier == appId;
    }

    static int sway(const std::string& command) {
        return std::system(("swaymsg -q '" + command + "'").c_str());
    }

    ManualExecutor main;
    std::shared_ptr<WaylandConnection> connection;
    std::unique_ptr<ForeignToplevelWindowSystem> windows;
};

}  // namespace varelo::test
