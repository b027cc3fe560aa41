// The program in front on KWin, through plasma window management: native
// windows of processes of the test's own, with the app_ids and titles real
// programs give theirs.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "control/KWinDesktop.h"
#include "control/Printers.h"
#include "varelo/control/FakeInputKeyPoster.h"
#include "varelo/control/PlasmaWindowSystem.h"

namespace varelo {
namespace {

using test::KWinDesktop;

// Opens native windows on a KWin desktop and checks what PlasmaWindowSystem says about them over
// the connection that SetUp makes. KWin reports changes in its own time, so a test first waits
// with desktop.waitUntil for a state to arrive and only then makes its immediate checks. A fatal
// failure in SetUp keeps the test body from running, so the tests use windows without checking it.
// Applications fetched earlier are kept and asked about again after a switch or a kill.
class PlasmaWindowSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        connection = desktop.connect();
        ASSERT_TRUE(connection);
        windows = std::make_unique<PlasmaWindowSystem>(connection);
        ASSERT_TRUE(windows->available()) << "KWin did not grant window management";
    }

    // No application in front, or one without an identity, counts as "not yet" and keeps the wait
    // going.
    bool inFront(const std::string& appId) {
        return desktop.waitUntil([&] {
            const auto front = windows->frontmostApplication();
            return front && front->bundleIdentifier == appId;
        });
    }

    std::vector<std::string> identities() {
        std::vector<std::string> names;
        for (const RunningApplication& application : windows->runningApplications()) {
            names.push_back(application.bundleIdentifier.value_or("(none)"));
        }
        return names;
    }

    // Declared first and so destroyed last, after the connection and the window system that depend
    // on it.
    KWinDesktop desktop;
    std::shared_ptr<WaylandConnection> connection;
    std::unique_ptr<PlasmaWindowSystem> windows;
};

TEST_F(PlasmaWindowSystemTest, FrontmostIsTheActiveWindowsApplicationAndActivationSwitchesIt) {
    auto& viewer = desktop.open("org.pwmt.zathura", "deck.pdf");
    ASSERT_TRUE(inFront("org.pwmt.zathura")) << viewer.err();
    auto& impress = desktop.open("libreoffice-impress", "deck.odp - LibreOffice Impress");
    ASSERT_TRUE(inFront("libreoffice-impress")) << impress.err();

    const auto front = windows->frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->processIdentifier, impress.pid());
    EXPECT_EQ(front->localizedName, "libreoffice-impress");
    EXPECT_TRUE(windows->isActive(*front));
    EXPECT_EQ(windows->focusedWindowTitle(*front), "deck.odp - LibreOffice Impress");

    EXPECT_EQ(identities(), (std::vector<std::string>{"org.pwmt.zathura", "libreoffice-impress"}));
    const RunningApplication zathura = windows->runningApplications().front();
    EXPECT_EQ(zathura.processIdentifier, viewer.pid());
    EXPECT_FALSE(windows->isActive(zathura));
    EXPECT_EQ(windows->focusedWindowTitle(zathura), "deck.pdf");

    // What the slide driver does for a program behind: activate it, then type.
    FakeInputKeyPoster poster(connection);
    windows->activate(zathura);
    ASSERT_TRUE(inFront("org.pwmt.zathura")) << "KWin did not activate the window";
    // The value fetched before the switch; isActive answers for the present, not for the moment it
    // was fetched.
    EXPECT_FALSE(windows->isActive(*front));
    const KeyStroke next{KeyStroke::Key::pageDown};
    poster.postKeyStrokes({&next, 1});
    EXPECT_TRUE(desktop.waitUntil([&] { return viewer.out().find("Next\n") != std::string::npos; }))
        << viewer.out();
    // Checked after the viewer has printed its line; any earlier, empty output would prove
    // nothing.
    EXPECT_EQ(impress.out().find("Next"), std::string::npos);
}

TEST_F(PlasmaWindowSystemTest, FullScreenAndClosedWindowsAreSeenAsKWinReportsThem) {
    // One after the other, so that their order is known.
    auto& show = desktop.open("libreoffice-impress", "Presenting: deck", true);
    ASSERT_TRUE(desktop.waitUntil([&] { return windows->runningApplications().size() == 1; }))
        << show.err();
    auto& editor = desktop.open("org.kde.okular", "deck.pdf");
    ASSERT_TRUE(desktop.waitUntil([&] { return windows->runningApplications().size() == 2; }))
        << editor.err();
    // Kept from before the kill, so that running[0] can still be asked about once it has left the
    // list.
    const auto running = windows->runningApplications();
    // A window can be listed before its full-screen state is known, hence the wait.
    EXPECT_TRUE(desktop.waitUntil([&] { return windows->isFullScreen(running[0]); }));
    EXPECT_FALSE(windows->isFullScreen(running[1]));
    EXPECT_FALSE(windows->isTerminated(running[0]));

    // SIGKILL leaves the program no chance to close its window itself.
    show.signal(SIGKILL);
    EXPECT_TRUE(desktop.waitUntil([&] { return windows->isTerminated(running[0]); }));
    EXPECT_EQ(identities(), std::vector<std::string>{"org.kde.okular"});
    EXPECT_FALSE(windows->isTerminated(running[1]));
}

}  // namespace
}  // namespace varelo
