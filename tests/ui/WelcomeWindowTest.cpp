// The welcome window: one window for the life of the host, steps turning
// green while it is open, Return runs Done.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "ui/UiTesting.h"
#include "varelo/testing/AppTesting.h"
#include "varelo/ui/WelcomeWindow.h"

namespace varelo::ui {
namespace {

using test::AppHarness;
using test::processUntil;

// Whether a step shows its check, and whether it offers its button.
std::pair<bool, bool> stepShown(const QWidget& window, const char* name) {
    // Reads as {check, button}: {false, true} is a step still to do, {true, false} one that is
    // done. {false, false} is a step with neither, and also the answer when no widget has that
    // name.
    const auto* step = window.findChild<QWidget*>(QString::fromLatin1(name));
    if (step == nullptr) {
        return {false, false};
    }
    return {step->findChild<QLabel*>(QStringLiteral("check")) != nullptr,
            step->findChild<QPushButton*>(QStringLiteral("action")) != nullptr};
}

TEST(WelcomeWindow, StepsTurnGreenWhileItIsOpenAndReturnRunsDone) {
    AppHarness harness;
    // Both are denied before start(), so the window opens with its first two steps undone and
    // their buttons on offer.
    harness.permissions->setAccessibility(Permission::denied);
    harness.permissions->setScreenCapture(Permission::denied);
    harness.start();
    WelcomeWindow window(harness.model, WelcomeWindow::Home::tray, {});
    window.showWelcome();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Welcome to Varelo");
    EXPECT_EQ(window.width(), WelcomeWindow::contentWidth);
    EXPECT_EQ(stepShown(window, "stepAccessibility"), std::pair(false, true));
    EXPECT_EQ(stepShown(window, "stepScreenRecording"), std::pair(false, true));
    EXPECT_EQ(stepShown(window, "stepPhone"), std::pair(false, false)) << "no button";

    // Granted in the desktop's settings: the poll sees it.
    harness.permissions->setAccessibility(Permission::granted);
    // The test moves the clock on by one poll interval itself instead of waiting for it. The
    // window's steps are then awaited, not read at once, as the change reaches them through the
    // event loop.
    harness.main.advance(AppModel::permissionPollInterval);
    ASSERT_TRUE(processUntil([&] { return window.steps().accessibility; }));
    EXPECT_EQ(stepShown(window, "stepAccessibility"), std::pair(true, false));

    harness.permissions->setScreenCapture(Permission::granted);
    harness.main.advance(AppModel::permissionPollInterval);
    (void)harness.connect("Ana");
    // Compares all the steps at once: the two permissions and the phone are done, LibreOffice is
    // not, and the keys are granted.
    ASSERT_TRUE(processUntil([&] {
        return window.steps() ==
               WelcomeWindow::Steps{true, true, true, false, PermissionState::granted};
    }));
    for (const char* step : {"stepAccessibility", "stepScreenRecording", "stepPhone"}) {
        EXPECT_EQ(stepShown(window, step), std::pair(true, false)) << step;
    }

    // The optional LibreOffice step turns the switch on with its button.
    EXPECT_EQ(stepShown(window, "stepLibreOffice"), std::pair(false, true));
    window.findChild<QWidget*>(QStringLiteral("stepLibreOffice"))
        ->findChild<QPushButton*>(QStringLiteral("action"))
        ->click();
    // The model has the setting as soon as the click returns; the window's step follows later, so
    // that one is awaited.
    EXPECT_TRUE(harness.model->readLibreOffice());
    ASSERT_TRUE(processUntil([&] { return window.steps().libreOffice; }));
    EXPECT_EQ(stepShown(window, "stepLibreOffice"), std::pair(true, false));

    // The key goes to the window, not to a button, so it is the window that has to turn Return
    // into Done.
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_FALSE(window.isVisible()) << "Done hides it";
}

// Where the desktop asks its user (its portal), the first step's button
// shows the desktop's dialog, and waits while it shows.
TEST(WelcomeWindow, KeysStepAsksTheDesktopAndWaitsForItsAnswer) {
    AppHarness harness;
    harness.permissions->changeKeys(PermissionState::notAsked);
    harness.start();
    WelcomeWindow window(harness.model, WelcomeWindow::Home::tray, {});
    window.showWelcome();
    // Looks the button up afresh on each call, so the checks do not rely on one button object
    // outliving a change of state.
    const auto button = [&] {
        return window.findChild<QWidget*>(QStringLiteral("stepAccessibility"))
            ->findChild<QPushButton*>(QStringLiteral("action"));
    };
    ASSERT_TRUE(button());
    EXPECT_EQ(button()->text(), "Allow Varelo to Press Keys");
    button()->click();
    // One click makes one request. From here the test plays the desktop's part itself: first
    // asking, then granted.
    EXPECT_EQ(harness.permissions->keyRequests, 1);

    harness.permissions->changeKeys(PermissionState::asking);
    ASSERT_TRUE(processUntil([&] { return window.steps().keys == PermissionState::asking; }));
    // While the desktop's dialog shows, the button is still there but disabled, so it cannot ask a
    // second time.
    EXPECT_FALSE(button()->isEnabled());

    harness.permissions->changeKeys(PermissionState::granted);
    ASSERT_TRUE(processUntil([&] { return window.steps().accessibility; }));
    EXPECT_EQ(stepShown(window, "stepAccessibility"), std::pair(true, false));
}

TEST(WelcomeWindow, ShowingItAgainBringsTheSameWindowWithCurrentSteps) {
    AppHarness harness;
    harness.start();
    WelcomeWindow window(harness.model, WelcomeWindow::Home::window, {});
    window.showWelcome();
    window.close();
    EXPECT_FALSE(window.isVisible());
    // The phone connects while the window is hidden, so the step is right only if showing the
    // window again brings it up to date.
    const auto ana = harness.connect("Ana");
    window.showWelcome();
    window.showWelcome();
    EXPECT_TRUE(window.isVisible());
    // There is no wait before this check: showWelcome() must have the current steps by the time it
    // returns.
    EXPECT_TRUE(window.steps().phone) << "read again when shown";
    EXPECT_EQ(stepShown(window, "stepPhone"), std::pair(true, false));
}

}  // namespace
}  // namespace varelo::ui
