#pragma once

// Waits for RandR's screen, CRTC and output change events, and for the root
// window's ConfigureNotify (all a virtual monitor gives), on a connection
// and a thread of its own, and calls `changed` on that thread after each
// batch of them. The thread sleeps in poll() until the server speaks or the
// watcher stops. When the server goes away the watcher calls `changed` once
// more (the displays are gone) and stops.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "varelo/platform/x11/X11Connection.h"

namespace varelo {

class X11ScreenWatcher {
public:
    // None without a server, or with one that lacks RandR.
    [[nodiscard]] static std::unique_ptr<X11ScreenWatcher> start(const std::string& displayName,
                                                                 std::function<void()> changed);
    // Stops the thread; `changed` is not called after.
    ~X11ScreenWatcher();
    X11ScreenWatcher(const X11ScreenWatcher&) = delete;
    X11ScreenWatcher& operator=(const X11ScreenWatcher&) = delete;

    // False once the server has gone away.
    bool running() const { return running_; }

private:
    X11ScreenWatcher(std::unique_ptr<X11Connection> connection, std::uint8_t randrEvents,
                     int stopFd, std::function<void()> changed);
    void run();
    // Whether the event reports a change of the screens.
    bool aboutScreens(const xcb_generic_event_t& event) const;

    std::unique_ptr<X11Connection> connection_;
    const std::uint8_t randrEvents_;
    const int stopFd_;
    std::function<void()> changed_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

}  // namespace varelo
