// The EWMH window system against openbox on the test desktop: windows of
// the test's own, with the classes, titles and processes real programs
// give theirs.

#include "varelo/control/EwmhWindowSystem.h"

// GoogleTest before Xlib, whose macros (None, Bool) would rename its types.
// clang-format off
#include <gtest/gtest.h>
#include "varelo/testing/TestWindows.h"
#include <X11/Xutil.h>
// clang-format on

#include <cstdlib>
#include <string>
#include <vector>

#include "control/Printers.h"

namespace varelo {
namespace {

using test::TestWindows;

// Exercises the window system against live windows: each test opens windows through one helper,
// waits for the window manager to react, then compares the answers about running, front and
// terminated applications with the window ids it got back. The helper and the object under test
// are separate fixture members, so a change made through one must be noticed by the other.
// Activation goes through the window manager and takes effect later, so tests wait for it before
// asserting on what is in front. Expected values hold an identifier, a name, a process id and a
// window, and the list's order matters.
class EwmhWindowSystemTest : public ::testing::Test {
protected:
    // Fatal assertions here keep the test body from running. The members below are constructed
    // before this is called, so their constructors run even without a desktop.
    void SetUp() override {
        ASSERT_TRUE(std::getenv("VARELO_X11") != nullptr)
            << "these tests need the desktop of tests/env/with-x11 (ctest starts it)";
        ASSERT_TRUE(desktop.ok()) << "no X server answers on DISPLAY";
    }

    // Keeps the order and the duplicates of the list, so tests can check both; an application
    // without an identifier shows as "(none)".
    std::vector<std::string> identities() {
        std::vector<std::string> names;
        for (const RunningApplication& application : windows.runningApplications()) {
            names.push_back(application.bundleIdentifier.value_or("(none)"));
        }
        return names;
    }

    // Polls the helper's view of the active window, not the window system under test, so a wrong
    // answer there cannot satisfy the wait.
    bool becomesActive(Window window) {
        return TestWindows::waitUntil([&] { return desktop.activeWindow() == window; });
    }

    TestWindows desktop;
    EwmhWindowSystem windows;
};

TEST_F(EwmhWindowSystemTest, FrontmostIsTheActiveWindowsApplicationAndActivationSwitchesIt) {
    const Window impress = desktop.open(
        {"libreoffice", "libreoffice-impress", "deck.odp - LibreOffice Impress", {}, 4242});
    ASSERT_TRUE(becomesActive(impress)) << "openbox activates a new window";
    const Window evince = desktop.open({"evince", "Evince", "deck.pdf", {}, 4343});
    ASSERT_TRUE(becomesActive(evince));

    auto front = windows.frontmostApplication();
    ASSERT_TRUE(front.has_value());
    // Identifier and name both come from the class "Evince", not from the instance "evince" given
    // first.
    EXPECT_EQ(*front, (RunningApplication{"Evince", "Evince", 4343, evince}));
    EXPECT_TRUE(windows.isActive(*front));

    const auto running = windows.runningApplications();
    // Impress is listed first although Evince is in front: the order follows opening, not
    // activation.
    ASSERT_EQ(running.size(), 2u);
    EXPECT_EQ(running[0],
              (RunningApplication{"libreoffice-impress", "libreoffice-impress", 4242, impress}));
    EXPECT_FALSE(windows.isActive(running[0]));

    windows.activate(running[0]);
    ASSERT_TRUE(becomesActive(impress)) << "_NET_ACTIVE_WINDOW did not switch";
    EXPECT_TRUE(windows.isActive(running[0]));
    EXPECT_FALSE(windows.isActive(*front));
    EXPECT_EQ(windows.frontmostApplication(), running[0]);

    windows.activate(*front);
    EXPECT_TRUE(becomesActive(evince));
}

TEST_F(EwmhWindowSystemTest, WindowsOfOneProcessAreOneApplicationStandingByItsTopmostWindow) {
    // Process 20 is shared with the slideshow opened below. The two Evince windows have processes
    // 21 and 22, so they stay two applications despite their equal class. Seven windows thus make
    // five entries: 20, 21, 22, the two helpers joined by class, and the stray.
    const Window editor = desktop.open(
        {"libreoffice", "libreoffice-impress", "deck.odp - LibreOffice Impress", {}, 20});
    const Window first = desktop.open({"evince", "Evince", "one.pdf", {}, 21});
    const Window second = desktop.open({"evince", "Evince", "two.pdf", {}, 22});
    const Window show =
        desktop.open({"libreoffice", "LibreOffice 7.4", "Presenting: deck", {}, 20});
    // Without a process: by class, and without either, each window alone.
    const Window helperA = desktop.open({"helper", "Helper", "helper", {}, {}});
    const Window helperB = desktop.open({"helper", "Helper", "helper 2", {}, {}});
    const Window stray = desktop.open({"", "", "stray", {}, {}});
    ASSERT_TRUE(editor && first && second && show && helperA && helperB && stray);

    // LibreOffice is its slideshow while that is above the editor.
    EXPECT_EQ(identities(), (std::vector<std::string>{"LibreOffice 7.4", "Evince", "Evince",
                                                      "Helper", "(none)"}));
    // A snapshot: it keeps naming the slideshow as LibreOffice's window through the later raising
    // and closing, which the checks at the end rely on.
    auto running = windows.runningApplications();
    // LibreOffice keeps the first place its editor earned, while its window, identifier and name
    // come from the slideshow above it.
    EXPECT_EQ(running[0], (RunningApplication{"LibreOffice 7.4", "LibreOffice 7.4", 20, show}));
    EXPECT_EQ(running[1].window, first);
    EXPECT_EQ(running[3].window, helperB);
    EXPECT_EQ(running[4].window, stray);

    // Activating LibreOffice brings its slideshow, not the editor, forward.
    windows.activate(running[0]);
    ASSERT_TRUE(becomesActive(show));
    EXPECT_TRUE(windows.isActive(running[0]));

    // The order stays when another application comes to the front; the
    // editor raised makes LibreOffice Impress's editor again.
    windows.activate(running[1]);
    ASSERT_TRUE(becomesActive(first));
    // Raising changes only the stacking, so Evince can stay active while the editor moves above
    // the slideshow. Waiting for Evince first keeps its activation from restacking windows after
    // this.
    XRaiseWindow(desktop.display(), editor);
    XSync(desktop.display(), False);
    // XSync only waits for the server; the window manager may restack later, hence the polling.
    EXPECT_TRUE(
        TestWindows::waitUntil([&] { return windows.runningApplications()[0].window == editor; }));
    EXPECT_EQ(identities(), (std::vector<std::string>{"libreoffice-impress", "Evince", "Evince",
                                                      "Helper", "(none)"}));

    // An application is running while any of its windows is.
    const RunningApplication libreOffice = windows.runningApplications()[0];
    desktop.close(editor);
    // The window this value names is closed, but the slideshow still belongs to process 20, so the
    // application counts as running.
    EXPECT_FALSE(windows.isTerminated(libreOffice));
    EXPECT_FALSE(windows.isTerminated(running[0]));
    desktop.close(show);
    EXPECT_TRUE(windows.isTerminated(libreOffice));
    EXPECT_EQ(identities(), (std::vector<std::string>{"Evince", "Evince", "Helper", "(none)"}));
}

TEST_F(EwmhWindowSystemTest, TitlesAreUtf8FromNetWmNameElseWmName) {
    const Window slides = desktop.open({"chromium",
                                        "Chromium",
                                        "Plan – Google Präsentationen - Chromium",
                                        "Plan - Google Slides - Chromium",
                                        {}});
    // Only WM_NAME is set, in Latin-1: the single byte E4 must come back as the two UTF-8 bytes C3
    // A4. The escape ends at "s" because that is no hex digit; a letter from a to f there would be
    // read into it.
    const Window latin1 = desktop.open({"xterm", "XTerm", {}, std::string("Pr\xe4sentation"), {}});
    const Window untitled = desktop.open({"xclock", "XClock", {}, {}, {}});
    ASSERT_TRUE(slides && latin1 && untitled);

    const auto running = windows.runningApplications();
    ASSERT_EQ(running.size(), 3u);
    EXPECT_EQ(windows.focusedWindowTitle(running[0]), "Plan – Google Präsentationen - Chromium");
    EXPECT_EQ(windows.focusedWindowTitle(running[1]), "Präsentation");
    EXPECT_EQ(windows.focusedWindowTitle(running[2]), std::nullopt);

    // A window that is gone has no title.
    desktop.close(slides);
    // The value in the snapshot is still the old one, so the title has to be looked up afresh
    // rather than taken from it.
    EXPECT_EQ(windows.focusedWindowTitle(running[0]), std::nullopt);
}

// The front application is remembered between questions; what changes it
// must still show at once. LibreOffice renames its window's class as a
// document replaces its start centre.
TEST_F(EwmhWindowSystemTest, TheFrontIsAskedAgainOnceTheActiveWindowItsClassOrTitleChanges) {
    const Window first = desktop.open({"evince", "Evince", "deck.pdf", {}, 11});
    ASSERT_TRUE(becomesActive(first));
    // This first question also gives the window system an answer to remember, which the second
    // window must then displace.
    ASSERT_EQ(windows.frontmostApplication(), (RunningApplication{"Evince", "Evince", 11, first}));

    const Window second = desktop.open({"libreoffice", "libreoffice-startcenter", "Start", {}, 22});
    ASSERT_TRUE(becomesActive(second));
    EXPECT_EQ(windows.frontmostApplication()->window, second);

    std::string instance = "libreoffice";
    std::string className = "libreoffice-impress";
    // XClassHint takes pointers to non-const char, hence the local strings instead of literals.
    XClassHint hint{instance.data(), className.data()};
    XSetClassHint(desktop.display(), second, &hint);
    // Makes the server process the new class before the next question. There is no polling here:
    // the very first answer must already be the new one.
    XSync(desktop.display(), False);
    const auto front = windows.frontmostApplication();
    EXPECT_EQ(front->bundleIdentifier, "libreoffice-impress");

    // And its title, which tells a browser's slides from its other pages.
    EXPECT_EQ(windows.focusedWindowTitle(*front), "Start");
    const std::string title = "deck.odp - LibreOffice Impress";
    // With format 8 the length counts bytes, so size() fits UTF-8 text and leaves out the
    // terminator.
    XChangeProperty(
        desktop.display(), second, XInternAtom(desktop.display(), "_NET_WM_NAME", False),
        XInternAtom(desktop.display(), "UTF8_STRING", False), 8, PropModeReplace,
        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    XSync(desktop.display(), False);
    EXPECT_EQ(windows.focusedWindowTitle(*front), title);
}

// openbox leaves _NET_ACTIVE_WINDOW on a window that closed while active.
TEST_F(EwmhWindowSystemTest, ClosedActiveWindowIsNoFrontmostApplication) {
    const Window only = desktop.open({"evince", "Evince", "deck.pdf", {}, 77});
    ASSERT_TRUE(becomesActive(only));
    const auto front = windows.frontmostApplication();
    ASSERT_TRUE(front.has_value());
    desktop.close(only);
    // The front was asked for just before the close, so neither the remembered answer nor the
    // stale property may be returned.
    EXPECT_EQ(windows.frontmostApplication(), std::nullopt);
    EXPECT_FALSE(windows.isActive(RunningApplication{"Evince", "Evince", 77, 1}));
    EXPECT_TRUE(windows.isTerminated(*front));
    EXPECT_TRUE(windows.runningApplications().empty());
}

// Uses no fixture, so it needs no desktop. Every question has a defined answer without a display:
// no front, an empty list, no title, and any application counts as terminated and inactive.
TEST(EwmhWindowSystemWithoutDisplay, AnswersNothingAndActivatesNothing) {
    EwmhWindowSystem windows("");
    EXPECT_EQ(windows.frontmostApplication(), std::nullopt);
    EXPECT_TRUE(windows.runningApplications().empty());
    const RunningApplication someone{"Evince", "Evince", 1, 42};
    EXPECT_TRUE(windows.isTerminated(someone));
    EXPECT_FALSE(windows.isActive(someone));
    // Has no result to check; the test only requires that the call returns.
    windows.activate(someone);
    EXPECT_EQ(windows.focusedWindowTitle(someone), std::nullopt);
}

}  // namespace
}  // namespace varelo
