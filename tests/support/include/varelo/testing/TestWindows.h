#pragma once

// Small X clients for the window-system tests: top-level windows with the
// class, title and process a test gives them, managed by the desktop's
// window manager (openbox under tests/env/with-x11), and a way to wait for
// what the window manager publishes.

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "varelo/platform/x11/XlibConnection.h"

namespace varelo::test {

class TestWindows {
public:
    struct Spec {
        std::string instance;
        std::string className;
        // _NET_WM_NAME, in UTF-8.
        std::optional<std::string> title;
        // WM_NAME, as STRING (ISO 8859-1 bytes).
        std::optional<std::string> latin1Name;
        std::optional<long> pid;
    };

    // Opens its own connection to $DISPLAY; check ok() before use.
    TestWindows();
    ~TestWindows();
    TestWindows(const TestWindows&) = delete;
    TestWindows& operator=(const TestWindows&) = delete;

    [[nodiscard]] bool ok() const { return display_ != nullptr; }
    [[nodiscard]] ::Display* display() const { return display_; }

    // Creates and maps a window, and waits until the window manager lists
    // it among its clients; 0 if it never does.
    [[nodiscard]] Window open(const Spec& spec);
    void close(Window window);

    [[nodiscard]] Window activeWindow() const;
    [[nodiscard]] std::vector<Window> clients() const;

    // Polls until the condition holds; false after the limit.
    static bool waitUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds limit = std::chrono::seconds(5));

private:
    [[nodiscard]] std::vector<Window> windowList(const char* property) const;

    std::unique_ptr<XlibConnection> connection_;
    // connection_'s, or none.
    ::Display* display_ = nullptr;
    std::vector<Window> opened_;
};

}  // namespace varelo::test
