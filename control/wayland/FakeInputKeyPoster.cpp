#include "varelo/control/FakeInputKeyPoster.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <array>
#include <utility>

#include "fake-input-client-protocol.h"
#include "varelo/base/Log.h"
#include "varelo/platform/wayland/WaylandConnection.h"

namespace varelo {
namespace {

constexpr Logger log{"slides"};

// Version 4 brought keyboard_key.
constexpr std::uint32_t keysVersion = 4;

// The virtual key codes of KeyStroke and the keysyms of the same keys.
constexpr std::array<std::pair<std::uint16_t, std::uint32_t>, 24> keysyms{{
    {124, XKB_KEY_Right},   {123, XKB_KEY_Left},      {115, XKB_KEY_Home},  {119, XKB_KEY_End},
    {116, XKB_KEY_Page_Up}, {121, XKB_KEY_Page_Down}, {53, XKB_KEY_Escape}, {36, XKB_KEY_Return},
    {96, XKB_KEY_F5},       {29, XKB_KEY_0},          {18, XKB_KEY_1},      {19, XKB_KEY_2},
    {20, XKB_KEY_3},        {21, XKB_KEY_4},          {23, XKB_KEY_5},      {22, XKB_KEY_6},
    {26, XKB_KEY_7},        {28, XKB_KEY_8},          {25, XKB_KEY_9},      {35, XKB_KEY_p},
    {3, XKB_KEY_f},         {37, XKB_KEY_l},          {11, XKB_KEY_b},      {13, XKB_KEY_w},
}};

std::optional<std::uint32_t> keysymFor(const KeyStroke::Key& key) {
    const auto code = key.keyCode();
    if (!code) {
        return std::nullopt;
    }
    for (const auto& [virtualCode, keysym] : keysyms) {
        if (virtualCode == *code) {
            return keysym;
        }
    }
    return std::nullopt;
}

}  // namespace

// The keyboard of the seat is there for its keymap and the layout in use;
// keys come to it only while a surface of ours has the focus, and are not
// ours to read.
struct FakeInputKeyPoster::KeyboardEvents {
    static FakeInputKeyPoster& poster(void* data) {
        return *static_cast<FakeInputKeyPoster*>(data);
    }

    static void keymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
            poster(data).takeKeymap(fd, size);
        }
        close(fd);
    }
    static void enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
    static void leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
    static void key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                    std::uint32_t) {}
    static void modifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                          std::uint32_t, std::uint32_t group) {
        poster(data).takeLayout(group);
    }
    static void repeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

    static constexpr wl_keyboard_listener listener{keymap, enter,     leave,
                                                   key,    modifiers, repeatInfo};
};

FakeInputKeyPoster::FakeInputKeyPoster(std::shared_ptr<WaylandConnection> connection)
    : connection_(std::move(connection)) {
    if (connection_->lost()) {
        return;
    }
    fakeInput_ = static_cast<org_kde_kwin_fake_input*>(
        connection_->bind(org_kde_kwin_fake_input_interface, keysVersion, keysVersion));
    if (fakeInput_ == nullptr) {
        return;
    }
    // KWin drops fake events from a client that has not said who it is.
    org_kde_kwin_fake_input_authenticate(fakeInput_, "Varelo",
                                         "Changes slides for the phone that controls the show");
    seat_ = static_cast<wl_seat*>(connection_->bind(wl_seat_interface, 1));
    if (seat_ != nullptr) {
        keyboard_ = wl_seat_get_keyboard(seat_);
        wl_keyboard_add_listener(keyboard_, &KeyboardEvents::listener, this);
        // The keymap comes at once; the first stroke should find it.
        connection_->roundtrip();
    }
    if (!keys_) {
        auto fallback = XkbKeyLookup::compile();
        if (fallback) {
            keys_ = std::move(fallback).value();
        } else {
            log.error("no keyboard layout to find keys in ({}); slide commands type nothing",
                      fallback.error());
        }
    }
    connection_->flush();
}

FakeInputKeyPoster::~FakeInputKeyPoster() {
    if (keyboard_ != nullptr) {
        wl_keyboard_destroy(keyboard_);
    }
    if (seat_ != nullptr) {
        wl_seat_destroy(seat_);
    }
    if (fakeInput_ != nullptr) {
        // The interface has no destructor request: the proxy alone goes.
        org_kde_kwin_fake_input_destroy(fakeInput_);
    }
}

void FakeInputKeyPoster::takeKeymap(int fd, std::uint32_t size) {
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
        log.error(
            "the compositor's keymap could not be read; keys are found on the layout of "
            "the environment");
        return;
    }
    std::string text(static_cast<const char*>(mapped), size);
    munmap(mapped, size);
    // The text is sent with its terminating NUL.
    while (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
    keymapText_ = std::move(text);
    auto compiled = XkbKeyLookup::compile(keymapText_, layout_);
    if (!compiled) {
        log.error("{}; keys are found on the layout of the environment", compiled.error());
        return;
    }
    keys_ = std::move(compiled).value();
}

void FakeInputKeyPoster::takeLayout(std::uint32_t layout) {
    if (layout == layout_) {
        return;
    }
    layout_ = layout;
    if (!keymapText_.empty()) {
        if (auto compiled = XkbKeyLookup::compile(keymapText_, layout_)) {
            keys_ = std::move(compiled).value();
        }
    }
}

bool FakeInputKeyPoster::available() const {
    return fakeInput_ != nullptr && !connection_->lost();
}

void FakeInputKeyPoster::postKeyStrokes(std::span<const KeyStroke> strokes) {
    if (strokes.empty()) {
        return;
    }
    if (!available() || !keys_) {
        if (!reportedUnavailable_) {
            reportedUnavailable_ = true;
            if (connection_->lost()) {
                log.error("the Wayland compositor has gone; slide commands type nothing");
            } else if (fakeInput_ == nullptr) {
                log.error(
                    "KWin grants no fake input (org_kde_kwin_fake_input {} or later) to "
                    "this program; slide commands type nothing",
                    keysVersion);
            }
        }
        return;
    }
    for (const KeyStroke& stroke : strokes) {
        post(stroke);
    }
    connection_->flush();
}

std::optional<XkbKey> FakeInputKeyPoster::keyFor(std::uint32_t keysym, const KeyStroke& stroke) {
    auto key = keys_->find(keysym);
    if (!key && reportedMissing_.insert(keysym).second) {
        log.error("the keyboard layout has no key for {}; it is not typed", stroke.description());
    }
    return key;
}

void FakeInputKeyPoster::post(const KeyStroke& stroke) {
    const auto keysym = keysymFor(stroke.key);
    if (!keysym) {
        return;
    }
    const auto key = keyFor(*keysym, stroke);
    if (!key) {
        return;
    }

    using Modifiers = KeyStroke::Modifiers;
    std::array<std::uint32_t, 3> wanted{};
    std::size_t count = 0;
    if (stroke.modifiers.contains(Modifiers::command) ||
        stroke.modifiers.contains(Modifiers::control)) {
        wanted[count++] = XKB_KEY_Control_L;
    }
    if (stroke.modifiers.contains(Modifiers::option)) {
        wanted[count++] = XKB_KEY_Alt_L;
    }
    if (stroke.modifiers.contains(Modifiers::shift) || key->shifted) {
        wanted[count++] = XKB_KEY_Shift_L;
    }
    std::array<std::uint32_t, 3> held{};
    for (std::size_t i = 0; i < count; ++i) {
        const auto modifier = keyFor(wanted[i], stroke);
        if (!modifier) {
            // Without its modifier the key would be another command.
            return;
        }
        held[i] = modifier->evdevCode;
    }

    for (std::size_t i = 0; i < count; ++i) {
        press(held[i], true);
    }
    press(key->evdevCode, true);
    press(key->evdevCode, false);
    for (std::size_t i = count; i > 0; --i) {
        press(held[i - 1], false);
    }
}

void FakeInputKeyPoster::press(std::uint32_t evdevCode, bool down) {
    org_kde_kwin_fake_input_keyboard_key(
        fakeInput_, evdevCode,
        down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

}  // namespace varelo
