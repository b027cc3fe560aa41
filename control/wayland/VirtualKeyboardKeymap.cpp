#include "VirtualKeyboardKeymap.h"

#include <linux/input-event-codes.h>

#include <array>
#include <string_view>

namespace varelo {
namespace {

// An XKB keycode is the evdev code plus 8.
constexpr std::uint32_t xkbOffset = 8;

struct KeymapKey {
    std::uint16_t virtualCode;  // KeyStroke's code of the key
    std::uint32_t evdevCode;
    std::string_view xkbName;  // the name evdev keymaps give that key
    std::string_view symbols;  // the keysyms of its levels
    bool alphabetic;           // a letter: its capital on the Shift level
};

constexpr std::array<KeymapKey, 24> keys{{
    {124, KEY_RIGHT, "RGHT", "Right", false},  {123, KEY_LEFT, "LEFT", "Left", false},
    {115, KEY_HOME, "HOME", "Home", false},    {119, KEY_END, "END", "End", false},
    {116, KEY_PAGEUP, "PGUP", "Prior", false}, {121, KEY_PAGEDOWN, "PGDN", "Next", false},
    {53, KEY_ESC, "ESC", "Escape", false},     {36, KEY_ENTER, "RTRN", "Return", false},
    {96, KEY_F5, "FK05", "F5", false},         {29, KEY_0, "AE10", "0", false},
    {18, KEY_1, "AE01", "1", false},           {19, KEY_2, "AE02", "2", false},
    {20, KEY_3, "AE03", "3", false},           {21, KEY_4, "AE04", "4", false},
    {23, KEY_5, "AE05", "5", false},           {22, KEY_6, "AE06", "6", false},
    {26, KEY_7, "AE07", "7", false},           {28, KEY_8, "AE08", "8", false},
    {25, KEY_9, "AE09", "9", false},           {35, KEY_P, "AD10", "p, P", true},
    {3, KEY_F, "AC04", "f, F", true},          {37, KEY_L, "AC09", "l, L", true},
    {11, KEY_B, "AB05", "b, B", true},         {13, KEY_W, "AD02", "w, W", true},
}};

struct ModifierKey {
    std::uint32_t evdevCode;
    std::string_view xkbName;
    std::string_view keysym;
    std::string_view realModifier;
    std::string_view virtualModifier;  // empty: none
    std::uint32_t mask;
};

constexpr ModifierKey shiftKey{KEY_LEFTSHIFT, "LFSH", "Shift_L",
                               "Shift",       "",     VirtualKeyboardKeymap::shiftMask};
constexpr ModifierKey controlKey{KEY_LEFTCTRL, "LCTL", "Control_L",
                                 "Control",    "",     VirtualKeyboardKeymap::controlMask};
constexpr ModifierKey altKey{KEY_LEFTALT, "LALT", "Alt_L",
                             "Mod1",      "Alt",  VirtualKeyboardKeymap::altMask};
constexpr ModifierKey superKey{KEY_LEFTMETA, "LWIN",  "Super_L",
                               "Mod4",       "Super", VirtualKeyboardKeymap::superMask};
constexpr std::array<ModifierKey, 4> modifierKeys{shiftKey, controlKey, altKey, superKey};

std::string keycodeLine(std::string_view name, std::uint32_t evdevCode) {
    return "    <" + std::string(name) + "> = " + std::to_string(evdevCode + xkbOffset) + ";\n";
}

std::string makeText() {
    std::string keycodes;
    std::string symbols;
    std::string interprets;
    std::string modifierMaps;
    for (const KeymapKey& key : keys) {
        keycodes += keycodeLine(key.xkbName, key.evdevCode);
        symbols += "    key <" + std::string(key.xkbName) + "> { " +
                   (key.alphabetic ? "type = \"ALPHABETIC\", " : "") + "[ " +
                   std::string(key.symbols) + " ] };\n";
    }
    for (const ModifierKey& key : modifierKeys) {
        const std::string name(key.xkbName);
        keycodes += keycodeLine(name, key.evdevCode);
        symbols += "    key <" + name + "> { [ " + std::string(key.keysym) + " ] };\n";
        modifierMaps +=
            "    modifier_map " + std::string(key.realModifier) + " { <" + name + "> };\n";
        // The action makes a compositor that follows the keys' actions set
        // the modifier while the key is down.
        interprets += "    interpret " + std::string(key.keysym) + " {\n";
        if (!key.virtualModifier.empty()) {
            interprets += "        useModMapMods = level1;\n        virtualModifier = " +
                          std::string(key.virtualModifier) + ";\n";
        }
        interprets += "        action = SetMods(modifiers = modMapMods);\n    };\n";
    }
    return "xkb_keymap {\n"
           "xkb_keycodes \"varelo\" {\n"
           "    minimum = 8;\n"
           "    maximum = 255;\n" +
           keycodes +
           "};\n"
           "xkb_types \"varelo\" {\n"
           "    virtual_modifiers Alt, Super;\n"
           "    type \"ONE_LEVEL\" {\n"
           "        modifiers = none;\n"
           "        level_name[Level1] = \"Any\";\n"
           "    };\n"
           "    type \"ALPHABETIC\" {\n"
           "        modifiers = Shift;\n"
           "        map[Shift] = Level2;\n"
           "        level_name[Level1] = \"Base\";\n"
           "        level_name[Level2] = \"Caps\";\n"
           "    };\n"
           "};\n"
           "xkb_compatibility \"varelo\" {\n"
           "    virtual_modifiers Alt, Super;\n" +
           interprets +
           "};\n"
           "xkb_symbols \"varelo\" {\n" +
           symbols + modifierMaps +
           "};\n"
           "};\n";
}

}  // namespace

const std::string& VirtualKeyboardKeymap::text() {
    static const std::string made = makeText();
    return made;
}

std::optional<std::uint32_t> VirtualKeyboardKeymap::evdevCode(const KeyStroke::Key& key) {
    const auto virtualCode = key.keyCode();
    if (!virtualCode) {
        return std::nullopt;
    }
    for (const KeymapKey& known : keys) {
        if (known.virtualCode == *virtualCode) {
            return known.evdevCode;
        }
    }
    return std::nullopt;
}

std::vector<VirtualKeyboardKeymap::Press> VirtualKeyboardKeymap::pressesFor(
    const KeyStroke& stroke) {
    const auto code = evdevCode(stroke.key);
    if (!code) {
        return {};
    }
    using Modifiers = KeyStroke::Modifiers;
    std::vector<const ModifierKey*> held;
    if (stroke.modifiers.contains(Modifiers::command) ||
        stroke.modifiers.contains(Modifiers::control)) {
        held.push_back(&controlKey);
    }
    if (stroke.modifiers.contains(Modifiers::option)) {
        held.push_back(&altKey);
    }
    if (stroke.modifiers.contains(Modifiers::shift)) {
        held.push_back(&shiftKey);
    }

    std::vector<Press> presses;
    presses.reserve(2 * held.size() + 2);
    std::uint32_t depressed = 0;
    for (const ModifierKey* modifier : held) {
        depressed |= modifier->mask;
        presses.push_back({modifier->evdevCode, true, depressed});
    }
    presses.push_back({*code, true, std::nullopt});
    presses.push_back({*code, false, std::nullopt});
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        depressed &= ~(*it)->mask;
        presses.push_back({(*it)->evdevCode, false, depressed});
    }
    return presses;
}

}  // namespace varelo
