// Where keysyms sit on real layouts, as xkbcommon compiles them from the
// XKB data the desktop uses.

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "varelo/control/XkbKeyLookup.h"
#include "varelo/testing/ScopedEnv.h"

namespace varelo {
namespace {

struct Placement {
    const char* layout;
    std::uint32_t keysym;
    std::optional<XkbKey> expected;
};

// evdev codes: 1 Escape, 2 the "1" key, 25 P, 28 Return, 29 left Control,
// 33 F, 42 left Shift, 44 the key left of X, 56 left Alt, 63 F5, 102 Home,
// 106 Right, 109 Page Down.
const Placement placements[] = {
    {"us", XKB_KEY_Right, XkbKey{106, false}},
    {"us", XKB_KEY_Page_Down, XkbKey{109, false}},
    {"us", XKB_KEY_Home, XkbKey{102, false}},
    {"us", XKB_KEY_Return, XkbKey{28, false}},
    {"us", XKB_KEY_Escape, XkbKey{1, false}},
    {"us", XKB_KEY_F5, XkbKey{63, false}},
    {"us", XKB_KEY_1, XkbKey{2, false}},
    {"us", XKB_KEY_p, XkbKey{25, false}},
    {"us", XKB_KEY_f, XkbKey{33, false}},
    {"us", XKB_KEY_Control_L, XkbKey{29, false}},
    {"us", XKB_KEY_Alt_L, XkbKey{56, false}},
    {"us", XKB_KEY_Shift_L, XkbKey{42, false}},
    // A capital is the letter's key with Shift.
    {"us", XKB_KEY_P, XkbKey{25, true}},
    // On AZERTY digits need Shift, and W sits where Z is elsewhere.
    {"fr", XKB_KEY_1, XkbKey{2, true}},
    {"fr", XKB_KEY_w, XkbKey{44, false}},
    {"fr", XKB_KEY_Right, XkbKey{106, false}},
    // Reached only with AltGr on German keyboards, and on no key here.
    {"de", XKB_KEY_at, std::nullopt},
    {"us", XKB_KEY_Cyrillic_a, std::nullopt},
};

TEST(XkbKeyLookupTest, KeysymsSitWhereTheLayoutPutsThem) {
    std::map<std::string, XkbKeyLookup> layouts;
    for (const Placement& placement : placements) {
        if (!layouts.contains(placement.layout)) {
            auto keys = XkbKeyLookup::compile({.layout = placement.layout});
            ASSERT_TRUE(keys.ok()) << keys.error();
            layouts.emplace(placement.layout, std::move(keys).value());
        }
        const auto found = layouts.at(placement.layout).find(placement.keysym);
        EXPECT_EQ(found, placement.expected)
            << placement.layout << " keysym 0x" << std::hex << placement.keysym;
    }
}

TEST(XkbKeyLookupTest, EmptyNamesTakeTheEnvironmentsLayoutAndAnUnknownOneFails) {
    {
        const test::ScopedEnv layout("XKB_DEFAULT_LAYOUT", "fr");
        const auto keys = XkbKeyLookup::compile();
        ASSERT_TRUE(keys.ok()) << keys.error();
        EXPECT_EQ(keys->find(XKB_KEY_1), (XkbKey{2, true}));
    }
    const auto unknown = XkbKeyLookup::compile({.layout = "no-such-layout"});
    ASSERT_FALSE(unknown.ok());
    EXPECT_NE(unknown.error().find("no-such-layout"), std::string::npos);
}

// A compositor's keymap with two layouts, American then French, as a
// Plasma desktop that switches between them hands it to its clients.
TEST(XkbKeyLookupTest, AKeymapsTextIsSearchedOnTheLayoutInUse) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names{nullptr, nullptr, "us,fr", nullptr, nullptr};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    ASSERT_NE(keymap, nullptr);
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    const std::string keymapText(text);
    std::free(text);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);

    const auto american = XkbKeyLookup::compile(keymapText, 0);
    const auto french = XkbKeyLookup::compile(keymapText, 1);
    ASSERT_TRUE(american.ok()) << american.error();
    ASSERT_TRUE(french.ok()) << french.error();
    EXPECT_EQ(american->find(XKB_KEY_1), (XkbKey{2, false}));
    EXPECT_EQ(french->find(XKB_KEY_1), (XkbKey{2, true}));
    EXPECT_EQ(french->find(XKB_KEY_w), (XkbKey{44, false}));
    EXPECT_EQ(french->find(XKB_KEY_Right), (XkbKey{106, false}));

    EXPECT_FALSE(XkbKeyLookup::compile("xkb_keymap { nonsense", 0).ok());
}

}  // namespace
}  // namespace varelo
