#include "X11TestDesktop.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include "XcbCompositor.h"

namespace varelo::testing {
namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : XCB_NONE;
}

}  // namespace

X11TestDesktop::X11TestDesktop()
    : x11_(X11Connection::open(X11Connection::displayFromEnvironment())) {
    if (!x11_) {
        throw std::runtime_error("no X server");
    }
    connection_ = x11_->get();
    screen_ = &x11_->screen();
    width_ = screen_->width_in_pixels;
    height_ = screen_->height_in_pixels;
}

X11TestDesktop::~X11TestDesktop() = default;

void X11TestDesktop::showApplication(std::uint32_t left, std::uint32_t right, int split) {
    xcb_connection_t* c = connection_;
    const std::uint32_t events = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_EXPOSURE;
    window_ = xcb_generate_id(c);
    const std::uint32_t values[] = {left, events};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, screen_->root, 0, 0, std::uint16_t(width_),
                      std::uint16_t(height_), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const xcb_window_t part = xcb_generate_id(c);
    const std::uint32_t partValues[] = {right, events};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, part, window_, std::int16_t(split), 0,
                      std::uint16_t(width_ - split), std::uint16_t(height_), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, partValues);
    const xcb_atom_t fullscreen = atom(c, "_NET_WM_STATE_FULLSCREEN");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM,
                        32, 1, &fullscreen);
    const char title[] = "Presenting: deck";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof title - 1, title);
    xcb_map_window(c, part);
    xcb_map_window(c, window_);
    xcb_flush(c);
}

int X11TestDesktop::presses() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        if ((event->response_type & 0x7f) == XCB_BUTTON_PRESS) {
            ++presses_;
        }
        std::free(event);
    }
    return presses_;
}

QRgb X11TestDesktop::pixel(int x, int y) {
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(connection_,
                            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root,
                                          std::int16_t(x), std::int16_t(y), 1, 1, ~0u),
                            nullptr),
        &std::free);
    if (!image || xcb_get_image_data_length(image.get()) < 4) {
        return 0;
    }
    std::uint32_t value = 0;
    std::memcpy(&value, xcb_get_image_data(image.get()), 4);
    return value | 0xff000000u;
}

void X11TestDesktop::saveScreenshot(const std::string& name) {
    const char* folder = std::getenv("VARELO_TEST_SCREENSHOTS");
    if (folder == nullptr || *folder == 0) {
        return;
    }
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(connection_,
                            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, 0,
                                          0, std::uint16_t(width_), std::uint16_t(height_), ~0u),
                            nullptr),
        &std::free);
    if (!image) {
        return;
    }
    QImage shot(xcb_get_image_data(image.get()), width_, height_, QImage::Format_RGB32);
    shot.copy().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

bool X11TestDesktop::compositing() {
    return compositorRunning(connection_);
}

bool waitUntil(const std::function<bool()>& condition, const std::function<void()>& pump) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        pump();
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace varelo::testing
