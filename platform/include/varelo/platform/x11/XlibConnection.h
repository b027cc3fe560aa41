#pragma once

// A private connection to an X server, and what keeps Xlib from ending the
// process over it. Xlib's default handlers call exit() on any protocol error
// (an output unplugged between two requests is enough) and when the server
// goes away. The first connection installs handlers, once for the process,
// that excuse errors on a connection of ours while the thread making the
// call holds a Use of it (the failing call then returns its failure value)
// and mark a lost connection broken; errors on any other Display are passed
// to the handlers that were there before.
//
// A connection is used by one thread at a time, always inside a Use, and
// closed on the thread that used it last: Xlib hangs closing a connection
// that was lost on another thread.

#include <X11/Xlib.h>

#include <atomic>
#include <memory>
#include <string>

namespace varelo {

class XlibConnection {
public:
    // $DISPLAY, or "" when it is not set.
    [[nodiscard]] static std::string displayFromEnvironment();
    // None for "" or when no server answers.
    [[nodiscard]] static std::unique_ptr<XlibConnection> open(const std::string& displayName);

    ~XlibConnection();
    XlibConnection(const XlibConnection&) = delete;
    XlibConnection& operator=(const XlibConnection&) = delete;

    ::Display* display() const { return display_; }
    // The server has gone away; every later call on the connection fails.
    bool broken() const { return broken_; }

    class Use {
    public:
        explicit Use(XlibConnection& connection);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        XlibConnection* previous_;
    };

private:
    explicit XlibConnection(::Display* display) : display_(display) {}

    static int onProtocolError(::Display* display, XErrorEvent* event);
    static int onIoError(::Display* display);

    ::Display* display_;
    std::atomic<bool> broken_{false};
};

}  // namespace varelo
