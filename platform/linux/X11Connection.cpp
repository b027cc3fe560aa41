#include "varelo/platform/x11/X11Connection.h"

#include "varelo/base/Log.h"

namespace varelo {
namespace {

constexpr Logger log{"x11"};

}  // namespace

std::string X11Connection::displayFromEnvironment() {
    const char* name = std::getenv("DISPLAY");
    return name != nullptr ? name : "";
}

std::unique_ptr<X11Connection> X11Connection::open(const std::string& displayName) {
    if (displayName.empty()) {
        return nullptr;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(displayName.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        log.debug("cannot open display {}", displayName);
        xcb_disconnect(connection);
        return nullptr;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        log.error("display {} has no screen {}", displayName, screenNumber);
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11Connection>(new X11Connection(connection, screens.data));
}

X11Connection::~X11Connection() {
    xcb_disconnect(connection_);
}

}  // namespace varelo
