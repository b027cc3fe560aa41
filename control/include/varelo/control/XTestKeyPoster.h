#pragma once

// Posts key strokes on an X11 desktop through the XTEST extension, as if
// typed: each key code becomes its X keysym and then the keycode of the
// current keyboard map, and the modifiers become real presses around the
// key, since X key events carry no flags of their own. Command and control
// both become Control, option becomes Alt, shift Shift.
//
// One X connection stays open for the poster's life, so a stroke costs no
// connection set-up. Without a display (none reachable, or no XTEST), or
// after the server dropped the connection, posting does nothing and says so
// once in the log; each later post tries to connect again. A server that
// goes away never ends the process (XlibConnection sees to that).
//
// Used from one thread only (the main thread).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "varelo/control/KeyPoster.h"

namespace varelo {

class XTestKeyPoster final : public KeyPoster {
public:
    // Connects to the named display, or to $DISPLAY without a name.
    explicit XTestKeyPoster(std::optional<std::string> displayName = std::nullopt);
    ~XTestKeyPoster() override;
    XTestKeyPoster(const XTestKeyPoster&) = delete;
    XTestKeyPoster& operator=(const XTestKeyPoster&) = delete;

    void postKeyStrokes(std::span<const KeyStroke> strokes) override;

    // Whether an X connection with XTEST is open (it may still turn out to
    // be broken at the next post).
    [[nodiscard]] bool connected() const;

    // The X keysym a key code stands for; none for a code no key has.
    // Posters that send keysyms (the desktop portal's) share it.
    [[nodiscard]] static std::optional<std::uint32_t> keysymForKeyCode(std::uint16_t keyCode);

private:
    struct Connection;
    enum class Availability { connected, noDisplay, noXTest };

    Availability connect();
    void reportUnavailable(Availability availability) const;

    std::string displayName_;  // empty: none
    std::unique_ptr<Connection> connection_;
    bool reportedUnavailable_ = false;
};

}  // namespace varelo
