#pragma once

// The keyboard our virtual keyboard pretends to be: an XKB keymap of our
// own holding every key a stroke can name, and the presses that type one
// stroke on it.
//
// Each key sits on the evdev code of the same key of a US keyboard, so a
// client that looks at the physical key (a browser's `code`) sees what a
// real keyboard gives. Every keysym a stroke sends is on the first level of
// its key and needs no modifier; letters have their capital on the second
// level, as on any keyboard, so Shift+p reads as P. The modifiers are real
// keys with modifier maps and actions: Shift, Control, Alt (Mod1) and Super
// (Mod4), so a compositor that follows the keys and a client that reads the
// modifier state both see them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "varelo/control/KeyStroke.h"

namespace varelo {

class VirtualKeyboardKeymap {
public:
    // The depressed-modifier bits of the keymap's real modifiers.
    static constexpr std::uint32_t shiftMask = 1U << 0;
    static constexpr std::uint32_t controlMask = 1U << 2;
    static constexpr std::uint32_t altMask = 1U << 3;    // Mod1
    static constexpr std::uint32_t superMask = 1U << 6;  // Mod4

    // One key going down or up. After a modifier key, `modifiers` holds the
    // depressed modifiers to announce; other keys leave them as they are.
    struct Press {
        std::uint32_t evdevCode = 0;
        bool down = false;
        std::optional<std::uint32_t> modifiers;

        bool operator==(const Press&) const = default;
    };

    // The keymap as XKB text (xkb_keymap_new_from_string's format), without
    // the terminating NUL the compositor wants after it.
    [[nodiscard]] static const std::string& text();

    // The evdev code of the key that types a stroke's key; none for a key
    // without a code.
    [[nodiscard]] static std::optional<std::uint32_t> evdevCode(const KeyStroke::Key& key);

    // The presses that type the stroke: its modifier keys down (Control,
    // Alt, Shift; command and control are both Control), the key down and
    // up, the modifiers up in reverse. Empty for a key without a code.
    [[nodiscard]] static std::vector<Press> pressesFor(const KeyStroke& stroke);
};

}  // namespace varelo
