/*
 * Checks how a slide command becomes an action, without a driver, a window system or a real key
 * press. The kind of application decides whether the action is a bridge command, and the identity
 * and the show's state pick the keys. Most tables go through expectActions, which looks at what
 * remains once a bridge is ruled out, so one table form serves kinds with and without bridges.
 * Slide numbers take a separate function, whose bridge command and fallback are compared together.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "control/Printers.h"
#include "varelo/control/CommandMapping.h"

namespace varelo {
namespace {

using App = PresentationApp;
using Command = SlideCommand;
using Key = KeyStroke::Key;
using Modifiers = KeyStroke::Modifiers;

// Wraps one stroke. keys({Key::f5, Modifiers::shift}) is therefore a single F5 with Shift held,
// not two strokes; a sequence needs SlideAction::keys with a list, as in the slide number test.
SlideAction keys(KeyStroke stroke) {
    return SlideAction::keys({stroke});
}

// Chords with the Command key, expected for macOS identities and also where the identity is absent
// or is not one with keys of its own for that kind.
const KeyStroke optionCommandP{Key::letter(U'p'), {Modifiers::option, Modifiers::command}};
const KeyStroke shiftCommandReturn{Key::returnKey, {Modifiers::shift, Modifiers::command}};
const KeyStroke commandReturn{Key::returnKey, Modifiers::command};
const KeyStroke shiftCommandF{Key::letter(U'f'), {Modifiers::shift, Modifiers::command}};
const KeyStroke commandL{Key::letter(U'l'), Modifiers::command};

struct Case {
    Command command;
    App app;
    std::optional<std::string> identity;
    // What is done without a bridge.
    SlideAction action;
    // Last and with a default, so that a row names the state just where it changes the outcome.
    ShowState show = ShowState::notKnownToPlay;
};

// The key tables: what each application is sent when no bridge reaches it.
void expectActions(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(caseName(c.command)) + " for " + std::string(caseName(c.app)) +
                     " / " + c.identity.value_or("(no identity)") +
                     (c.show == ShowState::playing ? ", playing" : ""));
        const auto identity =
            c.identity ? std::optional<std::string_view>(*c.identity) : std::nullopt;
        // withoutBridge() reduces a bridge action to its fallback. For Impress and PDF viewers
        // these tables thus check the fallback keys and say nothing about the bridge command,
        // which has its own test.
        EXPECT_EQ(actionForCommand(c.command, c.app, identity, c.show).withoutBridge(), c.action);
    }
}

// The identity stays "zathura" for each kind, so it is the kind alone that makes an action a
// bridge action. Whether a bridge really exists for the running program is left to whoever carries
// the action out.
TEST(CommandMapping, ImpressAndPdfViewersGetBridgeCommandsWithTheirKeysAsFallback) {
    using Kind = PresentationBridge::Command::Kind;
    const std::vector<std::pair<Command, Kind>> rows{
        {Command::next, Kind::next},
        {Command::previous, Kind::previous},
        {Command::first, Kind::first},
        {Command::last, Kind::last},
        {Command::startFromBeginning, Kind::startFromFirst},
        {Command::startFromCurrent, Kind::startFromCurrent},
        {Command::end, Kind::end},
    };
    for (const auto& [command, kind] : rows) {
        SCOPED_TRACE(caseName(command));
        for (App app : allCases<App>()) {
            const SlideAction action = actionForCommand(command, app, "zathura");
            if (app == App::impress || app == App::pdf) {
                // Stops the test on a mismatch, because command() on the next line is meant for a
                // bridge action.
                ASSERT_EQ(action.kind(), SlideAction::Kind::bridge) << caseName(app);
                EXPECT_EQ(action.command(), PresentationBridge::Command{kind}) << caseName(app);
            } else {
                EXPECT_NE(action.kind(), SlideAction::Kind::bridge) << caseName(app);
            }
        }
    }
    EXPECT_EQ(actionForCommand(Command::next, App::impress, "libreoffice-impress"),
              SlideAction::bridge({Kind::next}, keys(Key::right)));
}

// Combines each navigation command with each kind and three identities: none, an X11 viewer and a
// macOS one. The identity must not change the key here. Zathura is left out because its way to end
// a show differs; the test of playing shows covers it.
TEST(CommandMapping, NavigationIsTheSameKeyEverywhereButPageKeysForPdf) {
    struct Row {
        Command command;
        Key key;
        Key pdfKey;
    };
    const std::vector<Row> rows{
        {Command::next, Key::right, Key::pageDown}, {Command::previous, Key::left, Key::pageUp},
        {Command::first, Key::home, Key::home},     {Command::last, Key::end, Key::end},
        {Command::end, Key::escape, Key::escape},
    };
    std::vector<Case> cases;
    for (const Row& row : rows) {
        for (App app : allCases<App>()) {
            for (const std::optional<std::string>& identity :
                 {std::optional<std::string>(), std::optional<std::string>("Evince"),
                  std::optional<std::string>("com.adobe.Reader")}) {
                cases.push_back(
                    {row.command, app, identity, keys(app == App::pdf ? row.pdfKey : row.key)});
            }
        }
    }
    expectActions(cases);
}

// The kind outranks the identity: with kind other, even "com.apple.Keynote" has no start command.
// Keynote gets one chord for both starts, while PowerPoint, Google Slides and Impress tell the
// first slide from the current one by a modifier.
TEST(CommandMapping, StartCommandsFollowTheApplication) {
    expectActions({
        {Command::startFromCurrent, App::keynote, std::nullopt, keys(optionCommandP)},
        {Command::startFromBeginning, App::keynote, "com.apple.Keynote", keys(optionCommandP)},
        {Command::startFromBeginning, App::powerPoint, std::nullopt, keys(shiftCommandReturn)},
        {Command::startFromCurrent, App::powerPoint, "com.microsoft.Powerpoint",
         keys(commandReturn)},
        {Command::startFromBeginning, App::googleSlides, "com.google.Chrome",
         keys(shiftCommandReturn)},
        {Command::startFromCurrent, App::googleSlides, std::nullopt, keys(commandReturn)},
        {Command::startFromBeginning, App::impress, std::nullopt, keys(Key::f5)},
        {Command::startFromCurrent, App::impress, "org.libreoffice.script",
         keys({Key::f5, Modifiers::shift})},
        {Command::startFromBeginning, App::other, std::nullopt, SlideAction::unsupported()},
        {Command::startFromCurrent, App::other, "com.apple.Keynote", SlideAction::unsupported()},
        {Command::startFromCurrent, App::other, "Evince", SlideAction::unsupported()},
    });
}

// Both start commands give the same full-screen chord, since the action does not pick a page.
// Adobe identities get Command-L; Preview, an absent identity and an unrelated program share
// Shift-Command-F.
TEST(CommandMapping, PdfViewersGoFullScreenByTheirOwnKey) {
    expectActions({
        {Command::startFromCurrent, App::pdf, "com.adobe.Reader", keys(commandL)},
        {Command::startFromBeginning, App::pdf, "com.adobe.Acrobat.Pro", keys(commandL)},
        {Command::startFromCurrent, App::pdf, "com.apple.Preview", keys(shiftCommandF)},
        {Command::startFromBeginning, App::pdf, std::nullopt, keys(shiftCommandF)},
        // An override of `pdf` may aim at a program that is no known viewer.
        {Command::startFromBeginning, App::pdf, "Chromium", keys(shiftCommandF)},
    });
}

// A key that toggles is sent just when the toggle leads to the wanted state. For Zathura, a start
// while playing and an end while not known to play both send nothing. For keys that do not toggle,
// such as Evince's F5, the state makes no difference.
TEST(CommandMapping, AShowThatPlaysIsNeitherSwitchedOffByAStartNorStartedByAnEnd) {
    const KeyStroke controlShiftP{Key::letter(U'p'), {Modifiers::control, Modifiers::shift}};
    constexpr ShowState playing = ShowState::playing;
    constexpr ShowState notKnown = ShowState::notKnownToPlay;
    // Counts as success, unlike unsupported(): the wanted state already holds, so no key is needed
    // and the sender is not told of a failure.
    const SlideAction done = SlideAction::alreadyDone();
    expectActions({
        // Zathura's F5 and Okular's key toggle their show.
        {Command::startFromBeginning, App::pdf, "Zathura", done, playing},
        {Command::startFromCurrent, App::pdf, "zathura", done, playing},
        {Command::startFromBeginning, App::pdf, "okular", done, playing},
        {Command::startFromCurrent, App::pdf, "okular", keys(controlShiftP), notKnown},
        // Escape does not leave Zathura's show; F5 does, and would start one.
        {Command::end, App::pdf, "Zathura", keys(Key::f5), playing},
        {Command::end, App::pdf, "Zathura", done, notKnown},
        {Command::end, App::pdf, "okular", keys(Key::escape), playing},
        // Keys that only start a show stay.
        {Command::startFromCurrent, App::pdf, "Evince", keys(Key::f5), playing},
        {Command::startFromBeginning, App::impress, "libreoffice-impress", keys(Key::f5), playing},
        {Command::startFromCurrent, App::googleSlides, "Chromium",
         keys({Key::f5, Modifiers::control}), playing},
        {Command::end, App::impress, "libreoffice-impress", keys(Key::escape), notKnown},
    });
}

TEST(CommandMapping, X11ProgramsStartAShowByTheirOwnKeys) {
    const KeyStroke controlShiftF5{Key::f5, {Modifiers::control, Modifiers::shift}};
    const KeyStroke controlF5{Key::f5, Modifiers::control};
    const KeyStroke controlShiftP{Key::letter(U'p'), {Modifiers::control, Modifiers::shift}};
    // qpdfview and MuPDF are recognised but have no start key, so they are unsupported. That
    // differs from an unknown program under pdf, which falls back to the Command chord.
    std::vector<Case> cases{
        {Command::startFromBeginning, App::impress, "libreoffice-impress", keys(Key::f5)},
        {Command::startFromCurrent, App::impress, "libreoffice-impress",
         keys({Key::f5, Modifiers::shift})},
        {Command::startFromCurrent, App::impress, "LibreOffice 7.4",
         keys({Key::f5, Modifiers::shift})},
        {Command::startFromBeginning, App::pdf, "okular", keys(controlShiftP)},
        {Command::startFromCurrent, App::pdf, "okular", keys(controlShiftP)},
        {Command::startFromBeginning, App::pdf, "qpdfview", SlideAction::unsupported()},
        {Command::startFromCurrent, App::pdf, "MuPDF", SlideAction::unsupported()},
        // Only a browser gets the browser's keys.
        {Command::startFromBeginning, App::googleSlides, "Evince", keys(shiftCommandReturn)},
    };
    // These viewers have one key for both starts, and Zathura is matched with either
    // capitalisation.
    for (std::string viewer : {"Evince", "Atril", "Zathura", "zathura"}) {
        cases.push_back({Command::startFromBeginning, App::pdf, viewer, keys(Key::f5)});
        cases.push_back({Command::startFromCurrent, App::pdf, viewer, keys(Key::f5)});
    }
    // Shift marks the start from the beginning: Control-Shift-F5 against Control-F5 for the
    // current slide. The same pair is expected for each of these browsers.
    for (std::string browser : {"Chromium", "firefox-esr", "firefox", "Google-chrome",
                                "Brave-browser", "Vivaldi-stable", "Opera", "Microsoft-edge"}) {
        cases.push_back(
            {Command::startFromBeginning, App::googleSlides, browser, keys(controlShiftF5)});
        cases.push_back({Command::startFromCurrent, App::googleSlides, browser, keys(controlF5)});
    }
    expectActions(cases);
}

TEST(CommandMapping, ASlideNumberGoesToTheBridgeOrIsTypedAsDigitsThenReturn) {
    // Builds the expected sequence: {1, 2} gives digit 1, digit 2, Return. The strokes stay in one
    // action, so number and Return are delivered together.
    const auto typed = [](std::vector<std::int64_t> digits) {
        std::vector<KeyStroke> strokes;
        for (std::int64_t digit : digits) {
            strokes.emplace_back(Key::digit(digit));
        }
        strokes.emplace_back(Key::returnKey);
        return SlideAction::keys(strokes);
    };
    struct NumberCase {
        std::int64_t slide;
        App app;
        SlideAction action;
    };
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    const auto goTo = [](std::int64_t slide, const SlideAction& fallback) {
        return SlideAction::bridge({PresentationBridge::Command::Kind::goTo, slide}, fallback);
    };
    // A PDF page number has a bridge command but nothing to type, so its fallback is unsupported.
    // Zero and negative numbers are refused before a bridge command is made, even for Impress and
    // PDF. The extremes guard the split into digits: the largest value gives 19 digits, and the
    // smallest has no positive counterpart in 64 bits.
    const std::vector<NumberCase> cases{
        {12, App::keynote, typed({1, 2})},
        {7, App::googleSlides, typed({7})},
        {10, App::powerPoint, typed({1, 0})},
        {305, App::impress, goTo(305, typed({3, 0, 5}))},
        {largest, App::impress,
         goTo(largest, typed({9, 2, 2, 3, 3, 7, 2, 0, 3, 6, 8, 5, 4, 7, 7, 5, 8, 0, 7}))},
        {1, App::pdf, goTo(1, SlideAction::unsupported())},
        {0, App::pdf, SlideAction::unsupported()},
        {5, App::other, SlideAction::unsupported()},
        {0, App::keynote, SlideAction::unsupported()},
        {-3, App::impress, SlideAction::unsupported()},
        {std::numeric_limits<std::int64_t>::min(), App::powerPoint, SlideAction::unsupported()},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.slide) + " for " + std::string(caseName(c.app)));
        EXPECT_EQ(actionForSlideNumber(c.slide, c.app), c.action);
    }
}

}  // namespace
}  // namespace varelo
