#pragma once

// A private connection to an X server, through xcb: every failure comes back
// as a value (a null reply), nothing installs process-wide error handlers,
// and a lost server only marks the connection broken. (Xlib, by default,
// ends the process on a failed request, and after a lost server leaves its
// display locked.) Requests and replies are safe from any thread.

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace varelo {

class X11Connection {
public:
    struct Free {
        void operator()(void* pointer) const { std::free(pointer); }
    };
    // A reply or an event from xcb, freed with free().
    template <typename T>
    using Owned = std::unique_ptr<T, Free>;

    // $DISPLAY, or "" when it is not set.
    [[nodiscard]] static std::string displayFromEnvironment();
    // None for "" or when no server answers.
    [[nodiscard]] static std::unique_ptr<X11Connection> open(const std::string& displayName);

    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    const xcb_screen_t& screen() const { return *screen_; }
    xcb_window_t root() const { return screen_->root; }
    // The server has gone away (or broke the protocol); every later request
    // fails.
    [[nodiscard]] bool broken() const { return xcb_connection_has_error(connection_) != 0; }

    // The reply to a request, or none when it failed; the error, if any, is
    // dropped rather than left to pile up in the event queue.
    template <typename T, typename Cookie>
    Owned<T> reply(T* (*replyOf)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
                   Cookie cookie) const {
        xcb_generic_error_t* error = nullptr;
        Owned<T> result(replyOf(connection_, cookie, &error));
        std::free(error);
        return result;
    }

private:
    X11Connection(xcb_connection_t* connection, const xcb_screen_t* screen)
        : connection_(connection), screen_(screen) {}

    xcb_connection_t* connection_;
    const xcb_screen_t* screen_;
};

}  // namespace varelo
