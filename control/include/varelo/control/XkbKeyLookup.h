#pragma once

// Where a keysym sits on the user's keyboard: the key (an evdev code) that
// types it, and whether Shift must be held, under an XKB keymap compiled by
// xkbcommon. For key posters that send key codes, which the compositor then
// reads under the user's layout: the same keysym is another key on a French
// keyboard than on an American one, and a digit needs Shift there.
//
// One layout (group) is searched, and only the levels reached
// with no modifier or with Shift alone: a keysym that needs AltGr, or that no
// key has, is not found. Where several keys type it, the one without Shift
// wins, then the lowest key code (the main block before the keypad).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "varelo/base/Result.h"

namespace varelo {

struct XkbKey {
    std::uint32_t evdevCode = 0;
    bool shifted = false;

    bool operator==(const XkbKey&) const = default;
};

// The names that select a keymap; an empty one takes the environment's
// XKB_DEFAULT_RULES, _MODEL, _LAYOUT, _VARIANT or _OPTIONS, and then
// xkbcommon's own default (evdev, pc105, us).
struct XkbNames {
    std::string rules{};
    std::string model{};
    std::string layout{};
    std::string variant{};
    std::string options{};
};

class XkbKeyLookup {
public:
    // Compiles the keymap of the names and notes where each keysym is on its
    // first layout. The error says why there is none (no XKB data, an
    // unknown layout).
    [[nodiscard]] static Result<XkbKeyLookup, std::string> compile(const XkbNames& names = {});
    // The same for a keymap as text, as a compositor hands it to its
    // clients, on the layout of that index (the first where there is none).
    [[nodiscard]] static Result<XkbKeyLookup, std::string> compile(std::string_view keymapText,
                                                                   std::uint32_t layout);

    [[nodiscard]] std::optional<XkbKey> find(std::uint32_t keysym) const;

private:
    explicit XkbKeyLookup(std::unordered_map<std::uint32_t, XkbKey> keys)
        : keys_(std::move(keys)) {}

    std::unordered_map<std::uint32_t, XkbKey> keys_;
};

}  // namespace varelo
