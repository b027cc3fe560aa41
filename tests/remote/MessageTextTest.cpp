// Host messages as a person reads them, and host text kept from steering
// the terminal.

#include <gtest/gtest.h>

#include "MessageText.h"

namespace varelo::remote {
namespace {

using Lines = std::vector<std::string>;

TEST(MessageText, StatusReadsAsASentenceWithItsNotesIndented) {
    PresentationStatus status;
    EXPECT_EQ(describeStatus(status), Lines{"status: no presentation application, not playing"});

    status.app = PresentationApp::pdf;
    status.isPlaying = true;
    status.slide = 3;
    EXPECT_EQ(describeStatus(status), Lines{"status: PDF viewer, playing, slide 3"});

    status.appName = "Evince";
    status.slideCount = 24;
    status.blank = BlankScreen::white;
    status.appOverride = PresentationApp::pdf;
    status.notes = "Point one\n\tPoint two\n";
    EXPECT_EQ(describeStatus(status),
              (Lines{"status: Evince, playing, slide 3 of 24, blanked white, app chosen: PDF "
                     "viewer",
                     "  notes:", "    Point one", "     Point two"}));
    EXPECT_EQ(statusLine("Studio", status), "Studio: slide 3 of 24, playing, blanked white");
    EXPECT_EQ(statusLine("Studio", std::nullopt), "Studio: waiting for the status");
}

TEST(MessageText, HostNamesItsDisplaysAndWhatItLacks) {
    // Displays by their number in the host's order, not the host's
    // identifiers: what `display N` takes.
    HostInfo host{"Studio",
                  "linux",
                  "",
                  {{3141592653u, "Built-in Display", 1440, 900, true},
                   {2718281828u, "DELL U2720Q", 2560, 1440.5, false}},
                  2718281828u,
                  {HostPermission::accessibility, HostPermission::automation}};
    EXPECT_EQ(describe(ServerMessage{ServerMessage::Welcome{host}}),
              (Lines{"host: Studio (linux)", "  display 1: Built-in Display, 1440x900, main",
                     "  display 2: DELL U2720Q, 2560x1440.5, presenting",
                     "  missing permissions: key strokes (to change slides), automation (to read "
                     "the slide status)"}));
    EXPECT_EQ(describe(ServerMessage{ServerMessage::Notice{"Two\nlines"}}),
              (Lines{"Two", "lines"}));
    EXPECT_EQ(describe(ServerMessage{ServerMessage::Pong{}}), Lines{"pong"});
}

TEST(MessageText, ControlCharactersAndBrokenUtf8NeverReachTheTerminal) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        std::string text;
        std::string shown;
    };
    const std::vector<Case> cases{
        {"Präsentation – ok ✓ 🎤", "Präsentation – ok ✓ 🎤"},
        {"\x1b]0;owned\x07title", replacement + "]0;owned" + replacement + "title"},
        {"a\rb\x7f", "a" + replacement + "b" + replacement},
        {"\xC2\x9B"
         "31m",
         replacement + "31m"},                                      // C1 CSI
        {"\xC0\xAF", replacement + replacement},                    // overlong "/"
        {"\xED\xA0\x80", replacement + replacement + replacement},  // a surrogate
        {"cut \xE2\x82", "cut " + replacement + replacement},
        {"tab\there", "tab here"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printable(c.text), c.shown) << c.text;
    }
}

}  // namespace
}  // namespace varelo::remote
