#pragma once

// Posts key strokes on a wlroots compositor (sway and its kin) through one
// virtual keyboard (zwp_virtual_keyboard_manager_v1) on the host's shared
// Wayland connection, with a keymap of our own that holds every key a
// stroke can name (VirtualKeyboardKeymap). The modifiers are pressed around
// the key as real keys and announced as the keyboard's modifier state too,
// since clients differ in which of the two they read.
//
// The keyboard is made once, at creation, and kept. Strokes posted in its
// first moments are held, in order, and typed once it has settled on the
// executor's clock; later strokes go at once. How long that takes depends
// on the seat. Where it had a keyboard already (any desktop with one plugged
// in), clients get our keymap in order with our first key, and nothing needs
// to wait: the short settle time is a margin. Where ours is the seat's first
// keyboard, every client must first hear that the seat has a keyboard and
// ask for one; keys sent before that are lost to it, so the first keys wait
// the long settle time. If the compositor's seat (or the keyboard manager)
// goes away, the keyboard goes with it; when it comes back a new keyboard is
// made and settles the same way.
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
    // How long a new keyboard is given before its first key. Measured on
    // sway 1.7 with foot (bench/KeyboardSettleHarness.cpp), bursts sent at
    // once after a new keyboard: on a seat with a keyboard, 0 ms lost
    // nothing (40 of 40); on a seat without one, 5 ms lost 19 of 20, 10 ms
    // none, 20 ms 1 of 20 under a load of 8 on two cores, and a client busy
    // drawing its first frames took 250 ms to ask for its keyboard.
    struct SettleTimes {
        Duration withKeyboard = std::chrono::milliseconds(20);
        Duration firstKeyboard = std::chrono::milliseconds(500);
    };

    [[nodiscard]] static std::shared_ptr<VirtualKeyboardKeyPoster> create(
        std::shared_ptr<WaylandConnection> connection);
    [[nodiscard]] static std::shared_ptr<VirtualKeyboardKeyPoster> create(
        std::shared_ptr<WaylandConnection> connection, SettleTimes settle);

    VirtualKeyboardKeyPoster(Passkey, std::shared_ptr<WaylandConnection> connection,
                             SettleTimes settle);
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

    static void onSeatCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities);

    void start();
    void bindSeat(const WaylandGlobal& global);
    void makeKeyboard();
    void waitToSettle(Duration delay);
    void dropKeyboard();
    void settled();
    void type(const KeyStroke& stroke);
    [[nodiscard]] std::uint32_t timestamp() const;
    [[nodiscard]] Problem currentProblem() const;
    void report(Problem problem);

    std::shared_ptr<WaylandConnection> connection_;
    SettleTimes settle_;
    zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
    std::uint32_t managerName_ = 0;
    wl_seat* seat_ = nullptr;
    std::uint32_t seatName_ = 0;
    // What the seat said it had before our keyboard (none until it spoke).
    std::optional<bool> seatHadKeyboard_;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    TimePoint keyboardMade_{};
    TimerHandle settling_;
    std::vector<KeyStroke> held_;  // posted while the keyboard settles
    Problem reported_ = Problem::none;
};

}  // namespace varelo
