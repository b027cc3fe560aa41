#include "varelo/control/VirtualKeyboardKeyPoster.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "VirtualKeyboardKeymap.h"
#include "varelo/base/Log.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace varelo {
namespace {

constexpr Logger log{"slides"};

// The keymap in a sealed memory file, NUL included, for the compositor to
// map; -1 when none could be made.
int keymapFile(std::size_t& size) {
    const std::string& text = VirtualKeyboardKeymap::text();
    size = text.size() + 1;
    const int fd = memfd_create("varelo-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        return -1;
    }
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, text.c_str() + written, size - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            close(fd);
            return -1;
        }
        written += static_cast<std::size_t>(n);
    }
    // The compositor maps it read-only; nobody may change it under it.
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}

}  // namespace

std::shared_ptr<VirtualKeyboardKeyPoster> VirtualKeyboardKeyPoster::create(
    std::shared_ptr<WaylandConnection> connection) {
    return create(std::move(connection), SettleTimes{});
}

std::shared_ptr<VirtualKeyboardKeyPoster> VirtualKeyboardKeyPoster::create(
    std::shared_ptr<WaylandConnection> connection, SettleTimes settle) {
    auto poster =
        std::make_shared<VirtualKeyboardKeyPoster>(Passkey{}, std::move(connection), settle);
    poster->start();
    return poster;
}

VirtualKeyboardKeyPoster::VirtualKeyboardKeyPoster(Passkey,
                                                   std::shared_ptr<WaylandConnection> connection,
                                                   SettleTimes settle)
    : connection_(std::move(connection)), settle_(settle) {}

VirtualKeyboardKeyPoster::~VirtualKeyboardKeyPoster() {
    dropKeyboard();
    if (seat_ != nullptr) {
        wl_seat_destroy(seat_);  // its listener knows this poster
    }
    if (manager_ != nullptr) {
        zwp_virtual_keyboard_manager_v1_destroy(manager_);
    }
    connection_->flush();
}

void VirtualKeyboardKeyPoster::start() {
    connection_->addObserver(weak_from_this());
    if (const auto manager = connection_->global(zwp_virtual_keyboard_manager_v1_interface.name)) {
        globalAdded(*manager);
    }
    if (const auto seat = connection_->global(wl_seat_interface.name)) {
        globalAdded(*seat);
    }
    report(currentProblem());
}

void VirtualKeyboardKeyPoster::globalAdded(const WaylandGlobal& global) {
    if (manager_ == nullptr && global.interface == zwp_virtual_keyboard_manager_v1_interface.name) {
        manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
            connection_->bind(global, zwp_virtual_keyboard_manager_v1_interface, 1));
        managerName_ = global.name;
    } else if (seat_ == nullptr && global.interface == wl_seat_interface.name) {
        bindSeat(global);
    } else {
        return;
    }
    makeKeyboard();
    if (keyboard_ != nullptr && reported_ != Problem::none) {
        log.info("a seat with a virtual keyboard is back; key strokes are posted again");
        reported_ = Problem::none;
    }
}

void VirtualKeyboardKeyPoster::bindSeat(const WaylandGlobal& global) {
    static const wl_seat_listener listener{
        .capabilities = &VirtualKeyboardKeyPoster::onSeatCapabilities,
        .name = nullptr,  // version 2; we bind version 1
    };
    seat_ = static_cast<wl_seat*>(connection_->bind(global, wl_seat_interface, 1));
    seatName_ = global.name;
    seatHadKeyboard_.reset();
    if (seat_ != nullptr) {
        wl_seat_add_listener(seat_, &listener, this);
    }
}

void VirtualKeyboardKeyPoster::onSeatCapabilities(void* data, wl_seat*,
                                                  std::uint32_t capabilities) {
    auto* self = static_cast<VirtualKeyboardKeyPoster*>(data);
    // The seat speaks first of what it had when we bound it, before our
    // keyboard (made by a later request) was there.
    if (self->seatHadKeyboard_) {
        return;
    }
    self->seatHadKeyboard_ = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    // Heard after the short wait, which was then taken for the long one.
    if (*self->seatHadKeyboard_ && self->settling_.pending() &&
        self->connection_->executor().now() - self->keyboardMade_ >= self->settle_.withKeyboard) {
        self->settling_.cancel();
        self->settled();
    }
}

void VirtualKeyboardKeyPoster::globalRemoved(const WaylandGlobal& global) {
    if (manager_ != nullptr && global.name == managerName_) {
        dropKeyboard();
        zwp_virtual_keyboard_manager_v1_destroy(manager_);
        manager_ = nullptr;
    } else if (seat_ != nullptr && global.name == seatName_) {
        dropKeyboard();
        wl_seat_destroy(seat_);
        seat_ = nullptr;
        // Another seat may still be there.
        for (const WaylandGlobal& other : connection_->globals()) {
            if (other.interface == wl_seat_interface.name && other.name != global.name) {
                globalAdded(other);
                break;
            }
        }
    } else {
        return;
    }
    report(currentProblem());
}

void VirtualKeyboardKeyPoster::makeKeyboard() {
    if (keyboard_ != nullptr || manager_ == nullptr || seat_ == nullptr || connection_->lost()) {
        return;
    }
    std::size_t size = 0;
    const int fd = keymapFile(size);
    if (fd < 0) {
        log.error("no memory file for the virtual keyboard's keymap: {}", std::strerror(errno));
        return;
    }
    keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, seat_);
    zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<std::uint32_t>(size));
    close(fd);
    connection_->flush();
    keyboardMade_ = connection_->executor().now();
    waitToSettle(settle_.withKeyboard);
}

void VirtualKeyboardKeyPoster::waitToSettle(Duration delay) {
    settling_ = connection_->executor().postAfter(delay, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->settled();
        }
    });
}

void VirtualKeyboardKeyPoster::dropKeyboard() {
    settling_.cancel();
    if (!held_.empty()) {
        log.error("the virtual keyboard went before it could type {} key strokes", held_.size());
        held_.clear();
    }
    if (keyboard_ != nullptr) {
        zwp_virtual_keyboard_v1_destroy(keyboard_);
        keyboard_ = nullptr;
    }
}

void VirtualKeyboardKeyPoster::settled() {
    if (keyboard_ == nullptr || connection_->lost()) {
        return;
    }
    // A seat that has not spoken yet is taken to have had no keyboard.
    if (!seatHadKeyboard_.value_or(false)) {
        const Duration waited = connection_->executor().now() - keyboardMade_;
        if (waited < settle_.firstKeyboard) {
            waitToSettle(settle_.firstKeyboard - waited);
            return;
        }
    }
    for (const KeyStroke& stroke : std::exchange(held_, {})) {
        type(stroke);
    }
    connection_->flush();
}

void VirtualKeyboardKeyPoster::postKeyStrokes(std::span<const KeyStroke> strokes) {
    if (strokes.empty()) {
        return;
    }
    if (const Problem problem = currentProblem(); problem != Problem::none) {
        report(problem);
        return;
    }
    if (keyboard_ == nullptr) {
        makeKeyboard();  // the last try failed (no memory file)
        if (keyboard_ == nullptr) {
            return;
        }
    }
    if (settling_.pending()) {
        held_.insert(held_.end(), strokes.begin(), strokes.end());
        return;
    }
    for (const KeyStroke& stroke : strokes) {
        type(stroke);
    }
    connection_->flush();
}

void VirtualKeyboardKeyPoster::type(const KeyStroke& stroke) {
    for (const VirtualKeyboardKeymap::Press& press : VirtualKeyboardKeymap::pressesFor(stroke)) {
        zwp_virtual_keyboard_v1_key(
            keyboard_, timestamp(), press.evdevCode,
            press.down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        if (press.modifiers) {
            zwp_virtual_keyboard_v1_modifiers(keyboard_, *press.modifiers, 0, 0, 0);
        }
    }
}

std::uint32_t VirtualKeyboardKeyPoster::timestamp() const {
    const auto sinceEpoch = connection_->executor().now().time_since_epoch();
    // Milliseconds that wrap, as input event times do.
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
}

bool VirtualKeyboardKeyPoster::available() const {
    return keyboard_ != nullptr && !connection_->lost();
}

VirtualKeyboardKeyPoster::Problem VirtualKeyboardKeyPoster::currentProblem() const {
    if (connection_->lost()) {
        return Problem::connectionLost;
    }
    if (manager_ == nullptr) {
        return Problem::noManager;
    }
    if (seat_ == nullptr) {
        return Problem::noSeat;
    }
    return Problem::none;
}

void VirtualKeyboardKeyPoster::report(Problem problem) {
    if (problem == reported_ || problem == Problem::none) {
        return;
    }
    reported_ = problem;
    switch (problem) {
        case Problem::noManager:
            log.error(
                "the compositor offers no virtual keyboard (zwp_virtual_keyboard_manager_v1); "
                "slide commands do nothing");
            break;
        case Problem::noSeat:
            log.error("the compositor has no seat to type on; slide commands do nothing");
            break;
        case Problem::connectionLost:
            log.error("the Wayland connection is gone; slide commands do nothing");
            break;
        case Problem::none:
            break;
    }
}

}  // namespace varelo
