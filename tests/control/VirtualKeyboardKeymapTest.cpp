// The virtual keyboard's keymap as xkbcommon (what compositors and clients
// use) reads it: every key a stroke can name types its keysym, and the
// presses of a stroke with modifiers give the keymap's own modifier state.

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VirtualKeyboardKeymap.h"

namespace varelo {
namespace {

using Key = KeyStroke::Key;
using Modifiers = KeyStroke::Modifiers;
using Press = VirtualKeyboardKeymap::Press;

constexpr std::uint32_t xkbOffset = 8;

struct XkbDeleter {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
    void operator()(xkb_state* s) const { xkb_state_unref(s); }
};
template <typename T>
using XkbPtr = std::unique_ptr<T, XkbDeleter>;

class VirtualKeyboardKeymapTest : public ::testing::Test {
protected:
    void SetUp() override {
        context.reset(xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES));
        ASSERT_TRUE(context);
        keymap.reset(
            xkb_keymap_new_from_string(context.get(), VirtualKeyboardKeymap::text().c_str(),
                                       XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
        ASSERT_TRUE(keymap) << "xkbcommon refuses the keymap:\n" << VirtualKeyboardKeymap::text();
    }

    // The keysym the evdev code types with the modifiers the state holds.
    static xkb_keysym_t symOf(xkb_state* state, std::uint32_t evdevCode) {
        return xkb_state_key_get_one_sym(state, evdevCode + xkbOffset);
    }

    XkbPtr<xkb_context> context;
    XkbPtr<xkb_keymap> keymap;
};

// Every key that has a code is on the keymap, with the keysym it stands for
// on a key of its own; the rest have no key.
TEST_F(VirtualKeyboardKeymapTest, EveryKeyWithACodeTypesItsKeysymOnAKeyOfItsOwn) {
    std::vector<std::pair<Key, xkb_keysym_t>> expected{
        {Key::right, XKB_KEY_Right},   {Key::left, XKB_KEY_Left},
        {Key::home, XKB_KEY_Home},     {Key::end, XKB_KEY_End},
        {Key::pageUp, XKB_KEY_Prior},  {Key::pageDown, XKB_KEY_Next},
        {Key::escape, XKB_KEY_Escape}, {Key::returnKey, XKB_KEY_Return},
        {Key::f5, XKB_KEY_F5},
    };
    for (int digit = 0; digit <= 9; ++digit) {
        expected.emplace_back(Key::digit(digit), XKB_KEY_0 + digit);
    }
    for (char32_t letter : U"pflbw") {
        if (letter != 0) {
            expected.emplace_back(Key::letter(letter), xkb_utf32_to_keysym(letter));
        }
    }

    XkbPtr<xkb_state> state(xkb_state_new(keymap.get()));
    std::map<std::uint32_t, xkb_keysym_t> codes;
    for (const auto& [key, keysym] : expected) {
        SCOPED_TRACE(key.description());
        const auto code = VirtualKeyboardKeymap::evdevCode(key);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(symOf(state.get(), *code), keysym);
        EXPECT_TRUE(codes.emplace(*code, keysym).second) << "a key shared with another keysym";
    }

    // Whatever else a stroke could name has no code, and so no key.
    std::vector<Key> others{Key::digit(-1), Key::digit(10), Key::letter(U'P'), Key::letter(U'x')};
    for (char32_t c = U'a'; c <= U'z'; ++c) {
        if (std::u32string_view(U"pflbw").find(c) == std::u32string_view::npos) {
            others.push_back(Key::letter(c));
        }
    }
    for (const Key& key : others) {
        EXPECT_FALSE(VirtualKeyboardKeymap::evdevCode(key).has_value()) << key.description();
        EXPECT_TRUE(VirtualKeyboardKeymap::pressesFor(KeyStroke(key)).empty());
    }
}

// The presses of each stroke, replayed on xkbcommon's state as a compositor
// replays them: the modifiers the keys' actions give are the ones announced
// with them, the key types what a keyboard types with them held, and all is
// released at the end.
TEST_F(VirtualKeyboardKeymapTest, StrokesWithModifiersGiveTheKeymapsOwnModifierState) {
    struct Case {
        KeyStroke stroke;
        std::vector<const char*> active;  // real modifiers held while the key is down
        xkb_keysym_t typed;
        std::size_t presses;
    };
    const std::vector<Case> cases{
        {KeyStroke(Key::right), {}, XKB_KEY_Right, 2},
        {KeyStroke(Key::f5, Modifiers::shift), {XKB_MOD_NAME_SHIFT}, XKB_KEY_F5, 4},
        {KeyStroke(Key::home, Modifiers::control), {XKB_MOD_NAME_CTRL}, XKB_KEY_Home, 4},
        {KeyStroke(Key::returnKey, Modifiers::command), {XKB_MOD_NAME_CTRL}, XKB_KEY_Return, 4},
        {KeyStroke(Key::letter(U'p'), Modifiers::shift), {XKB_MOD_NAME_SHIFT}, XKB_KEY_P, 4},
        {KeyStroke(Key::letter(U'p'), {Modifiers::control, Modifiers::shift}),
         {XKB_MOD_NAME_CTRL, XKB_MOD_NAME_SHIFT},
         XKB_KEY_P,
         6},
        {KeyStroke(Key::letter(U'p'), {Modifiers::option, Modifiers::command}),
         {XKB_MOD_NAME_CTRL, XKB_MOD_NAME_ALT},
         XKB_KEY_p,
         6},
        // Command and control are one key: pressed once.
        {KeyStroke(Key::f5, {Modifiers::command, Modifiers::control}),
         {XKB_MOD_NAME_CTRL},
         XKB_KEY_F5,
         4},
    };
    const std::vector<const char*> all{XKB_MOD_NAME_SHIFT, XKB_MOD_NAME_CTRL, XKB_MOD_NAME_ALT,
                                       XKB_MOD_NAME_LOGO};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stroke.description());
        XkbPtr<xkb_state> state(xkb_state_new(keymap.get()));
        const std::vector<Press> presses = VirtualKeyboardKeymap::pressesFor(c.stroke);
        ASSERT_EQ(presses.size(), c.presses);
        const auto key = VirtualKeyboardKeymap::evdevCode(c.stroke.key);
        for (const Press& press : presses) {
            if (press.down && press.evdevCode == *key) {
                for (const char* name : all) {
                    const bool wanted = std::find_if(c.active.begin(), c.active.end(), [&](auto n) {
                                            return std::string(n) == name;
                                        }) != c.active.end();
                    EXPECT_EQ(xkb_state_mod_name_is_active(state.get(), name,
                                                           XKB_STATE_MODS_EFFECTIVE) == 1,
                              wanted)
                        << name;
                }
                EXPECT_EQ(symOf(state.get(), press.evdevCode), c.typed);
            }
            xkb_state_update_key(state.get(), press.evdevCode + xkbOffset,
                                 press.down ? XKB_KEY_DOWN : XKB_KEY_UP);
            if (press.modifiers) {
                EXPECT_EQ(xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_DEPRESSED),
                          *press.modifiers);
            }
        }
        EXPECT_EQ(presses.back().down, false);
        EXPECT_EQ(xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_EFFECTIVE), 0U);
    }
}

// Super is on the keymap as Mod4, though no stroke holds it, so that the
// keymap is a whole keyboard's. (xkbcommon 1.5 cannot say whether a virtual
// modifier, Alt or Super, is active: the real ones are what clients get.)
TEST_F(VirtualKeyboardKeymapTest, SuperIsAModifierKey) {
    XkbPtr<xkb_state> state(xkb_state_new(keymap.get()));
    xkb_keycode_t super = XKB_KEYCODE_INVALID;
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap.get());
         code <= xkb_keymap_max_keycode(keymap.get()); ++code) {
        if (xkb_state_key_get_one_sym(state.get(), code) == XKB_KEY_Super_L) {
            super = code;
        }
    }
    ASSERT_NE(super, XKB_KEYCODE_INVALID);
    xkb_state_update_key(state.get(), super, XKB_KEY_DOWN);
    EXPECT_EQ(xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_DEPRESSED),
              VirtualKeyboardKeymap::superMask);
    EXPECT_EQ(
        xkb_state_mod_name_is_active(state.get(), XKB_MOD_NAME_LOGO, XKB_STATE_MODS_EFFECTIVE), 1);
}

}  // namespace
}  // namespace varelo
