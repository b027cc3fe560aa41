#include "varelo/platform/x11/XlibConnection.h"

#include <cstdlib>
#include <mutex>

#include "varelo/base/Log.h"

namespace varelo {
namespace {

constexpr Logger log{"x11"};

// The connection this thread is calling on, if it is one of ours.
thread_local XlibConnection* inUse = nullptr;

// Written once, before any connection of ours exists.
XErrorHandler previousProtocolHandler = nullptr;
XIOErrorHandler previousIoHandler = nullptr;
std::once_flag handlersInstalled;

// Xlib calls this after the I/O error handler; its default calls exit().
// Returning lets the failed call return, and the connection stays broken.
void continueAfterIoError(::Display*, void*) {}

}  // namespace

std::string XlibConnection::displayFromEnvironment() {
    const char* name = std::getenv("DISPLAY");
    return name != nullptr ? name : "";
}

std::unique_ptr<XlibConnection> XlibConnection::open(const std::string& displayName) {
    if (displayName.empty()) {
        return nullptr;
    }
    std::call_once(handlersInstalled, [] {
        // Connections of ours live on several threads (the screen watcher).
        XInitThreads();
        previousProtocolHandler = XSetErrorHandler(&XlibConnection::onProtocolError);
        previousIoHandler = XSetIOErrorHandler(&XlibConnection::onIoError);
    });
    ::Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr) {
        log.debug("cannot open display {}", displayName);
        return nullptr;
    }
    XSetIOErrorExitHandler(display, &continueAfterIoError, nullptr);
    return std::unique_ptr<XlibConnection>(new XlibConnection(display));
}

XlibConnection::~XlibConnection() {
    Use use(*this);
    XCloseDisplay(display_);
}

XlibConnection::Use::Use(XlibConnection& connection) : previous_(inUse) {
    inUse = &connection;
}

XlibConnection::Use::~Use() {
    inUse = previous_;
}

int XlibConnection::onProtocolError(::Display* display, XErrorEvent* event) {
    if (inUse != nullptr && inUse->display_ == display) {
        log.debug("X request {}.{} failed with error {}", event->request_code, event->minor_code,
                  event->error_code);
        return 0;
    }
    return previousProtocolHandler != nullptr ? previousProtocolHandler(display, event) : 0;
}

int XlibConnection::onIoError(::Display* display) {
    if (inUse != nullptr && inUse->display_ == display) {
        if (!inUse->broken_.exchange(true)) {
            log.error("lost the connection to the X server {}", XDisplayString(display));
        }
        return 0;
    }
    return previousIoHandler != nullptr ? previousIoHandler(display) : 0;
}

}  // namespace varelo
