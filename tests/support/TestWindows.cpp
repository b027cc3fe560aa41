/*
 * Opens plain X11 windows with chosen properties and reads the window manager's lists back from
 * the root window. The window manager answers in its own time, so open() and close() poll
 * clients() through waitUntil() until the list agrees. opened_ holds the windows still to be
 * destroyed, and the display must be open before a window is made.
 */
#include "varelo/testing/TestWindows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <thread>

namespace varelo::test {

// display_ is computed from connection_, which must therefore be declared first; it is null when
// no display could be opened.
TestWindows::TestWindows()
    : connection_(XlibConnection::open(XlibConnection::displayFromEnvironment())),
      display_(connection_ ? connection_->display() : nullptr) {}

TestWindows::~TestWindows() {
    for (Window window : opened_) {
        XDestroyWindow(display_, window);
    }
}

Window TestWindows::open(const Spec& spec) {
    const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 10, 10, 300,
                                              200, 0, 0, 0xffffff);
    std::string instance = spec.instance;
    std::string className = spec.className;
    // XClassHint takes pointers to non-const char, hence the copies.
    XClassHint hint{instance.data(), className.data()};
    XSetClassHint(display_, window, &hint);
    if (spec.title) {
        XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False),
                        XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(spec.title->data()),
                        static_cast<int>(spec.title->size()));
    }
    if (spec.latin1Name) {
        XChangeProperty(display_, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(spec.latin1Name->data()),
                        static_cast<int>(spec.latin1Name->size()));
    }
    if (spec.pid) {
        // Xlib reads format 32 data as an array of long, even where long has 64 bits, so a
        // narrower type would be read past its end.
        const long pid = *spec.pid;
        XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    // Recorded before the wait, so a window that never gets listed is still destroyed at the end.
    opened_.push_back(window);
    // openbox, just started, may drop a map request it redirected to itself
    // (1 run in 4 here), and the window then stays unmapped: ask again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        XMapWindow(display_, window);
        XSync(display_, False);
        const bool listed = waitUntil(
            [&] {
                const auto list = clients();
                return std::find(list.begin(), list.end(), window) != list.end();
            },
            std::chrono::seconds(1));
        if (listed) {
            return window;
        }
    }
    return 0;
}

void TestWindows::close(Window window) {
    XDestroyWindow(display_, window);
    XSync(display_, False);
    std::erase(opened_, window);
    // The result is dropped: close() returns after the limit even if the window is still listed.
    waitUntil([&] {
        const auto list = clients();
        return std::find(list.begin(), list.end(), window) == list.end();
    });
}

std::vector<Window> TestWindows::windowList(const char* property) const {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<Window> windows;
    // Reads at most 1024 ids. A property that is absent or of another type gives zero items and so
    // an empty list.
    if (XGetWindowProperty(display_, DefaultRootWindow(display_),
                           XInternAtom(display_, property, False), 0, 1024, False, XA_WINDOW, &type,
                           &format, &items, &after, &data) == Success &&
        data != nullptr) {
        const auto* ids = reinterpret_cast<const unsigned long*>(data);
        windows.assign(ids, ids + items);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return windows;
}

Window TestWindows::activeWindow() const {
    const auto list = windowList("_NET_ACTIVE_WINDOW");
    return list.empty() ? None : list.front();
}

std::vector<Window> TestWindows::clients() const {
    return windowList("_NET_CLIENT_LIST");
}

bool TestWindows::waitUntil(const std::function<bool()>& condition,
                            std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one already true succeeds even with a zero
    // limit. With 25 ms and quick checks it runs at about 0, 10, 20 and 30 ms, then gives up.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace varelo::test
