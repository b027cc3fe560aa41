// Key strokes through KWin's fake input, read back by a native window that
// has the keyboard, as the program in front sees them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/KWinDesktop.h"
#include "varelo/control/FakeInputKeyPoster.h"

namespace varelo {
namespace {

using Key = KeyStroke::Key;
using Modifiers = KeyStroke::Modifiers;

TEST(FakeInputKeyPosterTest, StrokesArriveInTheFocusedWindowWithTheirModifiers) {
    test::KWinDesktop desktop;
    const auto connection = desktop.connect();
    ASSERT_TRUE(connection);
    FakeInputKeyPoster poster(connection);
    ASSERT_TRUE(poster.available()) << "KWin did not grant fake input";
    auto& window = desktop.open("org.pwmt.zathura", "deck.pdf");
    ASSERT_TRUE(window.waitForOutput("focus\n", 0, std::chrono::seconds(5))) << window.err();

    const std::vector<KeyStroke> strokes{
        {Key::right},
        {Key::pageDown},
        {Key::letter(U'f'), {Modifiers::shift, Modifiers::command}},
        {Key::letter(U'p'), {Modifiers::option, Modifiers::command}},
        {Key::f5, Modifiers::shift},
        {Key::letter(U'x')},  // no code: skipped
        {Key::digit(1)},
        {Key::digit(2)},
        {Key::returnKey},
        {Key::escape},
    };
    poster.postKeyStrokes(strokes);
    const std::vector<std::string> expected{
        "focus",    "Right", "Next", "ctrl+shift+F", "ctrl+alt+p",
        "shift+F5", "1",     "2",    "Return",       "Escape",
    };
    // Each modifier goes up with its stroke: the bare keys after them come
    // bare.
    EXPECT_TRUE(desktop.waitUntil(
        [&] { return test::KWinDesktop::lines(window).size() >= expected.size(); }));
    EXPECT_EQ(test::KWinDesktop::lines(window), expected);
}

// Run on a French KWin (VARELO_KWIN_LAYOUT=fr) whose layout only its own
// settings name: digits are typed with Shift there, and W is the key that
// is Z elsewhere.
TEST(FakeInputKeyPosterFrenchTest, KeysAreFoundOnTheLayoutKWinUses) {
    test::KWinDesktop desktop;
    const auto connection = desktop.connect();
    ASSERT_TRUE(connection);
    FakeInputKeyPoster poster(connection);
    auto& window = desktop.open("org.kde.okular", "deck.pdf");
    ASSERT_TRUE(window.waitForOutput("focus\n", 0, std::chrono::seconds(5))) << window.err();

    const std::vector<KeyStroke> strokes{{Key::digit(1)},
                                         {Key::digit(2)},
                                         {Key::returnKey},
                                         {Key::letter(U'w'), Modifiers::command}};
    poster.postKeyStrokes(strokes);
    const std::vector<std::string> expected{"focus", "shift+1", "shift+2", "Return", "ctrl+w"};
    EXPECT_TRUE(desktop.waitUntil(
        [&] { return test::KWinDesktop::lines(window).size() >= expected.size(); }));
    EXPECT_EQ(test::KWinDesktop::lines(window), expected);
}

}  // namespace
}  // namespace varelo
