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
// made and settles the same way. Whether the seat had a keyboard is its
// first word after we bind it; until that is heard, it is taken to have had
// none.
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
    // sway 1.7 with foot (bench/KeyboardSettleHarness.cpp: a burst sent the
    // moment a keyboard is made), at a load of 7 to 13 on two cores:
    //  - on a seat that had a keyboard, 0 to 5 ms lost no burst (40 of 40
    //    at 0 ms, 100 of 100 in all): the keymap reaches the client in order
    //    with the first key. The short time is a margin for compositors and
    //    clients we have not measured.
    //  - on a seat without one, a burst is lost whole until the client has
    //    asked for its keyboard: at 5 ms 38 of 40 were lost, at 10 ms none
    //    of 40, at 20 ms 1 of 40, at 50 to 200 ms none of 100; a foot still
    //    drawing its first frames asked 250 ms late. The long time is twice
    //    that, and costs only the keys of the keyboard's first half second.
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
