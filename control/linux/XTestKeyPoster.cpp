#include "varelo/control/XTestKeyPoster.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>
#include <utility>

#include "varelo/base/Log.h"
#include "varelo/platform/x11/XlibConnection.h"

namespace varelo {
namespace {

constexpr Logger log{"slides"};

// The virtual key codes of KeyStroke and the keysyms of the same keys.
constexpr std::array<std::pair<std::uint16_t, KeySym>, 24> keysyms{{
    {124, XK_Right},     {123, XK_Left},  {115, XK_Home},  {119, XK_End}, {116, XK_Page_Up},
    {121, XK_Page_Down}, {53, XK_Escape}, {36, XK_Return}, {96, XK_F5},   {29, XK_0},
    {18, XK_1},          {19, XK_2},      {20, XK_3},      {21, XK_4},    {23, XK_5},
    {22, XK_6},          {26, XK_7},      {28, XK_8},      {25, XK_9},    {35, XK_p},
    {3, XK_f},           {37, XK_l},      {11, XK_b},      {13, XK_w},
}};

// Either key of a modifier will do; the left one is the usual.
struct ModifierKey {
    KeySym left;
    KeySym right;
};
constexpr ModifierKey controlKey{XK_Control_L, XK_Control_R};
constexpr ModifierKey altKey{XK_Alt_L, XK_Alt_R};
constexpr ModifierKey shiftKey{XK_Shift_L, XK_Shift_R};

KeyCode keycodeOf(Display* display, ModifierKey key) {
    const KeyCode code = XKeysymToKeycode(display, key.left);
    return code != 0 ? code : XKeysymToKeycode(display, key.right);
}

// Whether the keysym sits on the shifted level of its key, as digits do on
// a French keyboard: typing it then takes Shift as well.
bool needsShift(Display* display, KeyCode code, KeySym keysym) {
    return XkbKeycodeToKeysym(display, code, 0, 0) != keysym &&
           XkbKeycodeToKeysym(display, code, 0, 1) == keysym;
}

}  // namespace

struct XTestKeyPoster::Connection {
    std::unique_ptr<XlibConnection> x11;
    Display* display;

    explicit Connection(std::unique_ptr<XlibConnection> opened)
        : x11(std::move(opened)), display(x11->display()) {}

    bool lost() const { return x11->broken(); }

    // Reads what the server sent since the last post, so that a changed
    // keyboard map is known before the keysyms are looked up.
    void readPendingEvents() {
        while (!lost() && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
            }
        }
    }

    void press(KeyCode code, bool down) {
        XTestFakeKeyEvent(display, code, down ? True : False, 0);
    }

    void post(const KeyStroke& stroke) {
        const auto virtualCode = stroke.key.keyCode();
        const auto keysym = virtualCode ? keysymForKeyCode(*virtualCode) : std::nullopt;
        if (!keysym) {
            return;
        }
        const KeyCode code = XKeysymToKeycode(display, *keysym);
        if (code == 0) {
            log.error("the keyboard map has no key for {}; it is not posted", stroke.description());
            return;
        }

        using Modifiers = KeyStroke::Modifiers;
        std::array<ModifierKey, 3> wanted{};
        std::size_t count = 0;
        if (stroke.modifiers.contains(Modifiers::command) ||
            stroke.modifiers.contains(Modifiers::control)) {
            wanted[count++] = controlKey;
        }
        if (stroke.modifiers.contains(Modifiers::option)) {
            wanted[count++] = altKey;
        }
        if (stroke.modifiers.contains(Modifiers::shift) || needsShift(display, code, *keysym)) {
            wanted[count++] = shiftKey;
        }

        std::array<KeyCode, 3> held{};
        for (std::size_t i = 0; i < count; ++i) {
            held[i] = keycodeOf(display, wanted[i]);
            if (held[i] == 0) {
                // Without its modifier the key would be another command.
                log.error("the keyboard map lacks a modifier of {}; it is not posted",
                          stroke.description());
                return;
            }
        }

        for (std::size_t i = 0; i < count; ++i) {
            press(held[i], true);
        }
        press(code, true);
        press(code, false);
        for (std::size_t i = count; i > 0; --i) {
            press(held[i - 1], false);
        }
    }
};

XTestKeyPoster::XTestKeyPoster(std::optional<std::string> displayName)
    : displayName_(displayName ? std::move(*displayName)
                               : XlibConnection::displayFromEnvironment()) {
    connect();
}

XTestKeyPoster::~XTestKeyPoster() = default;

XTestKeyPoster::Availability XTestKeyPoster::connect() {
    auto opened = XlibConnection::open(displayName_);
    if (!opened) {
        return Availability::noDisplay;
    }
    auto connection = std::make_unique<Connection>(std::move(opened));
    XlibConnection::Use use(*connection->x11);
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(connection->display, &eventBase, &errorBase, &major, &minor)) {
        return Availability::noXTest;
    }
    // Load the keyboard maps now rather than on the first stroke.
    const KeyCode right = XKeysymToKeycode(connection->display, XK_Right);
    (void)XkbKeycodeToKeysym(connection->display, right, 0, 0);
    if (connection->lost()) {
        return Availability::noDisplay;
    }
    connection_ = std::move(connection);
    return Availability::connected;
}

bool XTestKeyPoster::connected() const {
    return connection_ != nullptr && !connection_->lost();
}

void XTestKeyPoster::postKeyStrokes(std::span<const KeyStroke> strokes) {
    if (strokes.empty()) {
        return;
    }
    if (connection_ && connection_->lost()) {
        connection_.reset();
    }
    if (!connection_) {
        const Availability availability = connect();
        if (availability != Availability::connected) {
            if (!reportedUnavailable_) {
                reportUnavailable(availability);
                reportedUnavailable_ = true;
            }
            return;
        }
    }
    if (reportedUnavailable_) {
        log.info("connected to the X display {}; posting key strokes again", displayName_);
        reportedUnavailable_ = false;
    }

    {
        XlibConnection::Use use(*connection_->x11);
        connection_->readPendingEvents();
        for (const KeyStroke& stroke : strokes) {
            connection_->post(stroke);
        }
        XFlush(connection_->display);
    }

    if (connection_->lost()) {
        log.error("the X display {} closed the connection; key strokes may be lost", displayName_);
        connection_.reset();
        reportedUnavailable_ = true;
    }
}

void XTestKeyPoster::reportUnavailable(Availability availability) const {
    if (availability == Availability::noXTest) {
        log.error("the X display {} has no XTEST extension; slide commands do nothing",
                  displayName_);
    } else {
        log.error("no X display to post key strokes to ({}); slide commands do nothing",
                  displayName_.empty() ? "DISPLAY not set" : displayName_);
    }
}

std::optional<std::uint32_t> XTestKeyPoster::keysymForKeyCode(std::uint16_t keyCode) {
    for (const auto& [code, keysym] : keysyms) {
        if (code == keyCode) {
            return static_cast<std::uint32_t>(keysym);
        }
    }
    return std::nullopt;
}

}  // namespace varelo
