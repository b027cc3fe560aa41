#pragma once

// What the X11 overlay tests look at and click on: an application window
// below the overlay, full screen as a slideshow is, in two colours split at
// a column; and the screen itself, read pixel by pixel.

#include <xcb/xcb.h>

#include <QImage>
#include <QRgb>
#include <functional>
#include <memory>
#include <string>

#include "varelo/platform/x11/X11Connection.h"

namespace varelo::testing {

class X11TestDesktop {
public:
    X11TestDesktop();
    ~X11TestDesktop();
    X11TestDesktop(const X11TestDesktop&) = delete;
    X11TestDesktop& operator=(const X11TestDesktop&) = delete;

    // Maps the application: `left` up to the column `split`, `right` from
    // there, full screen.
    void showApplication(std::uint32_t left, std::uint32_t right, int split);
    // Mouse button presses the application has received so far.
    int presses();
    // What the screen shows at a point (alpha 255).
    QRgb pixel(int x, int y);
    int width() const { return width_; }
    int height() const { return height_; }
    bool compositing();
    // Saves what the screen shows as NAME.png in $VARELO_TEST_SCREENSHOTS,
    // when that names a folder: for a person to look at.
    void saveScreenshot(const std::string& name);

private:
    std::unique_ptr<X11Connection> x11_;
    xcb_connection_t* connection_;
    const xcb_screen_t* screen_;
    xcb_window_t window_ = XCB_NONE;
    int width_;
    int height_;
    int presses_ = 0;
};

// Pumps Qt's events and the executor's due tasks until the condition holds
// or five seconds pass. The X server and the compositor take their time.
bool waitUntil(const std::function<bool()>& condition, const std::function<void()>& pump);

}  // namespace varelo::testing
