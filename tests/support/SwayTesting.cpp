/*
 * Checks for a headless sway and prepares what tests need there. connectWithoutWatch() opens a
 * Wayland connection that no watch serves in the background, and a DeskKeyboard uses such a
 * connection to add a virtual keyboard to the seat. The process environment is shared state:
 * focusWindow() hands swaymsg a copy of it, so a change reaches only children started afterwards.
 */
#include "varelo/testing/SwayTesting.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "varelo/testing/ChildProcess.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

extern char** environ;

namespace varelo::test {
namespace {

// Drops the callback it is given, so the socket becoming readable triggers nothing; replies are
// read in explicit calls such as roundtrip().
class NoWatch final : public ReadableWatch {
public:
    void wait(std::function<void()>) override {}
    void cancel() override {}
};

}  // namespace

bool onSway(std::string* why) {
    const char* sway = std::getenv("VARELO_SWAY");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (sway != nullptr && display != nullptr && *display != '\0') {
        return true;
    }
    *why = "this needs the headless sway of tests/env/with-sway: run it under that script";
    return false;
}

std::vector<std::string> desktopEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    return env;
}

std::shared_ptr<WaylandConnection> connectWithoutWatch(Executor& executor, std::string* why) {
    auto connected =
        WaylandConnection::connect(executor, [](int) { return std::make_unique<NoWatch>(); });
    if (!connected) {
        *why = connected.error();
        return nullptr;
    }
    return std::move(*connected);
}

void unwindLeaksFullyInChildren() {
    const char* options = std::getenv("LSAN_OPTIONS");
    // With LSAN_OPTIONS unset nothing is added, and a choice already made there is kept. Otherwise
    // "a=1" becomes "a=1:fast_unwind_on_malloc=0", which LeakSanitizer reads at start-up, so it
    // counts for children only.
    if (options == nullptr ||
        std::string_view(options).find("fast_unwind_on_malloc") != std::string_view::npos) {
        return;
    }
    ::setenv("LSAN_OPTIONS", (std::string(options) + ":fast_unwind_on_malloc=0").c_str(), 1);
}

bool focusWindow(std::string_view appId, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // sway reads app_id as a regular expression; the anchors keep "demo" from matching "demo2".
    const std::string criteria = "[app_id=\"^" + std::string(appId) + "$\"] focus";
    // Tries at least once, even with a zero limit. swaymsg fails while no window matches, hence
    // the retries; the last attempt may run past the deadline.
    do {
        ChildProcess swaymsg;
        if (swaymsg.start({"/usr/bin/swaymsg", criteria}, desktopEnvironment()) &&
            swaymsg.wait(std::chrono::seconds(5)) == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

DeskKeyboard::DeskKeyboard(std::shared_ptr<WaylandConnection> connection)
    : connection_(std::move(connection)) {
    auto* manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        connection_->bind(zwp_virtual_keyboard_manager_v1_interface, 1));
    auto* seat = static_cast<wl_seat*>(connection_->bind(wl_seat_interface, 1));
    // Stored before the null check, so the destructor releases whichever of the two was bound.
    manager_ = manager;
    seat_ = seat;
    if (manager == nullptr || seat == nullptr) {
        return;
    }
    // One key that is never pressed.
    static constexpr char keymap[] =
        "xkb_keymap {\n"
        "xkb_keycodes \"desk\" { minimum = 8; maximum = 255; <AC01> = 38; };\n"
        "xkb_types \"desk\" { type \"ONE_LEVEL\" { modifiers = none; "
        "level_name[Level1] = \"Any\"; }; };\n"
        "xkb_compatibility \"desk\" { };\n"
        "xkb_symbols \"desk\" { key <AC01> { [ a ] }; };\n"
        "};\n";
    const int fd = memfd_create("desk-keymap", MFD_CLOEXEC);
    // sizeof counts the closing NUL, and the same size is announced with the keymap below.
    if (fd < 0 || ::write(fd, keymap, sizeof keymap) != static_cast<ssize_t>(sizeof keymap)) {
        if (fd >= 0) {
            ::close(fd);
        }
        return;
    }
    auto* keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
    // libwayland duplicates the descriptor as it queues the request, so ours can be closed right
    // after.
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, sizeof keymap);
    ::close(fd);
    keyboard_ = keyboard;
    (void)connection_->roundtrip();
}

DeskKeyboard::~DeskKeyboard() {
    if (keyboard_ != nullptr) {
        zwp_virtual_keyboard_v1_destroy(static_cast<zwp_virtual_keyboard_v1*>(keyboard_));
    }
    if (seat_ != nullptr) {
        wl_seat_destroy(static_cast<wl_seat*>(seat_));
    }
    if (manager_ != nullptr) {
        zwp_virtual_keyboard_manager_v1_destroy(
            static_cast<zwp_virtual_keyboard_manager_v1*>(manager_));
    }
    // The destroy requests are only queued until this flush.
    connection_->flush();
}

}  // namespace varelo::test
