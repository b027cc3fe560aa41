#pragma once

// Posts key strokes on a wlroots compositor (sway and its kin) through one
// virtual keyboard (zwp_virtual_keyboard_manager_v1) on the host's shared
// Wayland connection, with a keymap of our own that holds every key a
// stroke can name (VirtualKeyboardKeymap). The modifiers are pressed around
// the key as real keys and announced as the keyboard's modifier state too,
// since clients differ in which of the two they read.
//
// The keyboard is made once, at creation, and kept: a keyboard made for
// each burst of keys loses that burst. For the first moments after its
// keymap, the focused client may still be switching to it and drops keys,
// even after a round trip; so strokes posted before the settle time has
// passed on the executor are held, in order, and typed once it has. Later
// strokes go at once. If the compositor's seat (or the keyboard manager)
// goes away, the keyboard goes with it; when it comes back a new keyboard
// is made and settles the same way.
//
// Without a keyboard manager, without a seat, or once the connection is
// lost, posting does nothing, says so once in the log, and available() is
// false.
//
// Lives on the connection's (main) executor, and is used from it only.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "varelo/base/Executor.h"
#include "varelo/control/KeyPoster.h"
#include "varelo/platform/wayland/WaylandConnection.h"

struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace varelo {

class VirtualKeyboardKeyPoster final
    : public KeyPoster,
      public WaylandGlobalObserver,
      public std::enable_shared_from_this<VirtualKeyboardKeyPoster> {
    struct Passkey {};

public:
    // How long a new keyboard's keymap is given before its first key: see
    // docs/virtual-keyboard.md for the measurements behind it.
    static constexpr Duration defaultSettleTime = std::chrono::milliseconds(50);

    [[nodiscard]] static std::shared_ptr<VirtualKeyboardKeyPoster> create(
        std::shared_ptr<WaylandConnection> connection, Duration settleTime = defaultSettleTime);

    VirtualKeyboardKeyPoster(Passkey, std::shared_ptr<WaylandConnection> connection,
                             Duration settleTime);
    ~VirtualKeyboardKeyPoster() override;
    VirtualKeyboardKeyPoster(const VirtualKeyboardKeyPoster&) = delete;
    VirtualKeyboardKeyPoster& operator=(const VirtualKeyboardKeyPoster&) = delete;

    void postKeyStrokes(std::span<const KeyStroke> strokes) override;

    // Whether a keyboard is there to type on (it may still be settling:
    // strokes are then held, not lost). Cheap.
    [[nodiscard]] bool available() const;

    void globalAdded(const WaylandGlobal& global) override;
    void globalRemoved(const WaylandGlobal& global) override;

private:
    enum class Problem { none, noManager, noSeat, connectionLost };

    void start();
    void makeKeyboard();
    void dropKeyboard();
    void settled();
    void type(const KeyStroke& stroke);
    [[nodiscard]] std::uint32_t timestamp() const;
    [[nodiscard]] Problem currentProblem() const;
    void report(Problem problem);

    std::shared_ptr<WaylandConnection> connection_;
    Duration settleTime_;
    zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
    std::uint32_t managerName_ = 0;
    wl_seat* seat_ = nullptr;
    std::uint32_t seatName_ = 0;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    TimerHandle settling_;
    std::vector<KeyStroke> held_;  // posted while the keyboard settles
    Problem reported_ = Problem::none;
};

}  // namespace varelo
