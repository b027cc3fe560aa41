// The menu window's widgets: its sections as the content says, drawn again
// when the model changes, its controls acting on the model, outside names
// shown as plain text, and its place under the tray icon.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include "ui/UiTesting.h"
#include "varelo/testing/AppTesting.h"
#include "varelo/ui/MenuWindow.h"

namespace varelo::ui {
namespace {

using test::AppHarness;
using test::processUntil;

// Gives each test a started, advertising model and a window on it. The window is built last, so
// its first drawing already shows the waiting state and a test can check it without running the
// event loop.
class MenuWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        harness.launchedBefore();
        harness.start();
        harness.model->serverStateChanged(RemoteServer::State::advertising(50123));
        // The first action stands in for quitting: it only counts, so a test can go on after a
        // quit and ask the same window again.
        window = std::make_unique<MenuWindow>(harness.model, MenuWindow::Style::window,
                                              MenuWindow::Actions{[this] { ++quits; }, {}});
    }

    // The sections' widgets, top to bottom.
    std::vector<std::string> shownSections() const {
        std::vector<std::string> names;
        const auto* body = window->findChild<QWidget*>(QStringLiteral("menuContent"));
        for (const QObject* child : body->children()) {
            const auto* widget = qobject_cast<const QWidget*>(child);
            // Only direct children that are widgets and carry an object name count as sections.
            // Layouts are children too but no widgets, and spacers or lines without a name are
            // passed over.
            if (widget != nullptr && !widget->objectName().isEmpty()) {
                names.push_back(widget->objectName().toStdString());
            }
        }
        return names;
    }

    // Returns null when there is no such widget, which the tests use to show that something is
    // hidden. Call it again after a redraw instead of keeping the pointer, since the widget may
    // have been replaced.
    template <typename T>
    T* find(const char* name) const {
        const auto* body = window->findChild<QWidget*>(QStringLiteral("menuContent"));
        return body->findChild<T*>(QString::fromLatin1(name));
    }

    // The texts of the labels in the widget called `name`; none without it.
    QStringList labelTexts(const char* name) const {
        QStringList texts;
        if (const auto* widget = find<QWidget>(name)) {
            for (const auto* label : widget->findChildren<QLabel*>()) {
                texts << label->text();
            }
        }
        return texts;
    }

    // The window follows the model through the event loop, not inside the call that changed the
    // model. Tests therefore wait here until its content equals content freshly made from the
    // model, and look at widgets only then.
    bool redrawn() {
        return processUntil([&] { return window->content() == MenuContent::of(*harness.model); });
    }

    AppHarness harness;
    // Declared after harness, so it is destroyed first.
    std::unique_ptr<MenuWindow> window;
    int quits = 0;
};

TEST_F(MenuWindowTest, SectionsShowAndHideAsTheModelChanges) {
    EXPECT_EQ(shownSections(), window->content().sections());
    EXPECT_EQ(find<QLabel>("statusText")->text(), "Waiting for your phone…");
    EXPECT_TRUE(find<QWidget>("dotIdle"));
    EXPECT_TRUE(find<QLabel>("pairHint"));
    EXPECT_EQ(window->width(), MenuWindow::contentWidth);

    // One connection and one reading change several sections together; a single wait covers both.
    const auto ana = harness.connect("Ana");
    harness.monitor->read(PresentationApp::impress, PresentationMonitor::Reading{3, 12, true, {}});
    ASSERT_TRUE(redrawn());
    EXPECT_EQ(shownSections(), window->content().sections());
    EXPECT_TRUE(find<QWidget>("presentation"));
    EXPECT_TRUE(find<QWidget>("dotConnected"));
    EXPECT_TRUE(find<QWidget>("playing"));
    EXPECT_EQ(find<QLabel>("slide")->text(), "Slide 3 of 12");
    EXPECT_EQ(find<QLabel>("statusText")->text(), "Connected to Ana");

    // The monitor reports nothing new here: the last phone leaving is enough to hide the
    // presentation as well.
    harness.disconnect(ana);
    ASSERT_TRUE(redrawn());
    EXPECT_FALSE(find<QWidget>("connected"));
    EXPECT_FALSE(find<QWidget>("presentation"));
}

TEST_F(MenuWindowTest, WithoutDiscoveryTheAddressesToTypeCanBeCopied) {
    harness.model->serverStateChanged(RemoteServer::State::failed("Avahi is gone", 40123));
    ASSERT_TRUE(redrawn());
    ASSERT_TRUE(find<QWidget>("network"));
    QStringList shown;
    for (const auto* label : find<QWidget>("network")->findChildren<QLabel*>("networkAddress")) {
        shown << label->text();
        // Selectable text is what allows copying, so the flag is checked on each address.
        EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
    EXPECT_EQ(shown, (QStringList{"192.168.1.20:40123", "[2001:db8::5]:40123"}));
}

TEST_F(MenuWindowTest, ControlsActOnTheModel) {
    ASSERT_TRUE(harness.pair("device-Ana", "Ana"));
    ASSERT_TRUE(redrawn());

    // A click has to reach both the model and the stored settings; a change in the model alone
    // would be lost at the next start.
    find<QCheckBox>("allowPairing")->click();
    EXPECT_FALSE(harness.model->allowPairing());
    EXPECT_FALSE(harness.settings->boolean("allowPairing"));
    find<QCheckBox>("launchAtLogin")->click();
    EXPECT_TRUE(harness.loginItem->enabled());

    auto* picker = find<QComboBox>("displayPicker");
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->currentText(), "EPSON PJ");
    // Emits the signal a user's pick causes. Setting the index from code would not emit it, so the
    // window would not take it for a choice. Index 0 is display 1, and the overlay has to move
    // there too.
    picker->activated(0);
    EXPECT_EQ(harness.model->presentationDisplay(), 1u);
    EXPECT_EQ(harness.model->overlay()->displayID(), 1u);

    // ⊖ asks first, naming the phone; Cancel keeps it.
    find<QToolButton>("remove")->click();
    EXPECT_EQ(find<QLabel>("removeQuestionText")->text(),
              "Remove “Ana”? It will have to pair again.");
    find<QPushButton>("cancelRemove")->click();
    // Lets waiting keychain work run before the count. Had Cancel started a removal after all, it
    // would finish here and the list would be empty.
    harness.runKeychain();
    EXPECT_EQ(harness.model->pairedDevices().size(), 1u);
    // The question took the place of the button, which returns with a later drawing, so the test
    // waits for the button itself.
    ASSERT_TRUE(processUntil([&] { return find<QToolButton>("remove") != nullptr; }));
    EXPECT_FALSE(find<QWidget>("removeQuestion"));

    // Removed from the store too, once the keychain has answered: it would
    // have to pair again.
    find<QToolButton>("remove")->click();
    find<QPushButton>("confirmRemove")->click();
    // The removal is finished only when the keychain work has run, so the lists are checked after
    // this and not straight after the click.
    harness.runKeychain();
    EXPECT_TRUE(harness.model->pairedDevices().empty());
    EXPECT_TRUE(harness.model->store()->peers().empty());
    ASSERT_TRUE(redrawn());
    EXPECT_TRUE(find<QLabel>("pairHint"));

    find<QPushButton>("quit")->click();
    EXPECT_EQ(quits, 1);
}

TEST_F(MenuWindowTest, TheLibreOfficeSwitchSaysWhatTheUserMustDo) {
    EXPECT_FALSE(find<QCheckBox>("readLibreOffice")->isChecked());
    EXPECT_FALSE(find<QLabel>("libreOfficeNote"));

    // Has to be set before the click, so that the switch meets a running LibreOffice and the note
    // appears.
    harness.libreOfficeRunning = true;
    find<QCheckBox>("readLibreOffice")->click();
    EXPECT_TRUE(harness.model->readLibreOffice());
    ASSERT_TRUE(redrawn());
    EXPECT_TRUE(find<QCheckBox>("readLibreOffice")->isChecked());
    ASSERT_TRUE(find<QLabel>("libreOfficeNote"));
    // Compared with the content and not with a sentence; the wording itself is checked by the
    // content's own tests.
    EXPECT_EQ(find<QLabel>("libreOfficeNote")->text().toStdString(),
              *window->content().libreOfficeNote);

    // LibreOffice ended: the profile is changed at the next look.
    harness.libreOfficeRunning = false;
    harness.main.advance(LibreOfficeSwitch::pollInterval);
    ASSERT_TRUE(redrawn());
    EXPECT_FALSE(find<QLabel>("libreOfficeNote"));
    EXPECT_TRUE(std::filesystem::exists(harness.libreOffice->file()));
}

TEST_F(MenuWindowTest, ClosingTheWindowOfItsOwnAsksFirstWhilePhonesAreConnected) {
    window->show();
    // The quit action only counts, so the window is still there for the questions below.
    window->closeAsked();
    EXPECT_EQ(quits, 1) << "no phone: at once";

    const auto ana = harness.connect("Ana");
    const auto ben = harness.connect("Ben");
    window->closeAsked();
    // closeAsked returns while the question is still open, so the test can find the box among the
    // window's children and answer it.
    auto* question = window->findChild<QMessageBox*>(QStringLiteral("quitQuestion"));
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text(), "2 phones are connected. Quit Varelo?");
    EXPECT_EQ(quits, 1);
    // Return answers the default: stay.
    QTest::keyClick(question, Qt::Key_Return);
    EXPECT_EQ(quits, 1);
    // The box goes away through the event loop. Without this wait the search below could find the
    // old question instead of the new one.
    ASSERT_TRUE(processUntil([&] { return !window->findChild<QMessageBox*>(); }));

    harness.disconnect(ben);
    window->closeAsked();
    question = window->findChild<QMessageBox*>(QStringLiteral("quitQuestion"));
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text(), "A phone is connected. Quit Varelo?");
    // The question now speaks of one phone. Only this button leads on to the quit action, which
    // takes the count from 1 to 2.
    question->findChild<QPushButton*>(QStringLiteral("quitAnyway"))->click();
    EXPECT_EQ(quits, 2);
    harness.disconnect(ana);
}

// Qt's Wayland platform closes a window the compositor asks to close with a
// close() of its own, not a spontaneous event; the application closes its
// windows the same way as it quits.
TEST_F(MenuWindowTest, AClosedWindowQuitsUnlessTheApplicationIsQuittingAlready) {
    // The first close is refused and asks the host to quit; the second is accepted and asks
    // nothing, so the count stays at 1 and the host is not told twice.
    window->show();
    EXPECT_FALSE(window->close()) << "stays open until the host quits";
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(window->close()) << "its own quit closes it";
    EXPECT_EQ(quits, 1);

    auto other = std::make_unique<MenuWindow>(harness.model, MenuWindow::Style::window,
                                              MenuWindow::Actions{[this] { ++quits; }, {}});
    other->show();
    // Told beforehand that the application is quitting, this window accepts its very first close
    // and does not call the quit action.
    other->quitting();
    EXPECT_TRUE(other->close());
    EXPECT_EQ(quits, 1);
}

TEST_F(MenuWindowTest, PermissionsAreCalledByThisDesktopsNames) {
    harness.permissions->setAccessibility(Permission::denied);
    harness.permissions->setScreenCapture(Permission::denied);
    // The same steps as in the content's test for missing permissions: ask, then let one poll
    // interval pass so that the refusal is noticed.
    harness.model->requestAccessibility();
    harness.main.advance(AppModel::permissionPollInterval);
    ASSERT_TRUE(redrawn());
    ASSERT_TRUE(find<QWidget>("accessibility"));
    const QStringList words = labelTexts("accessibility");
    EXPECT_TRUE(words.contains("Key strokes unavailable")) << words.join("|").toStdString();
    EXPECT_THAT(find<QPushButton>("requestScreenRecording")->text().toStdString(),
                ::testing::StartsWith("Screen Capture"));
}

// Where the desktop asks its user (its portal), the card follows the
// permission's state, and its button shows the desktop's dialog.
TEST_F(MenuWindowTest, KeysCardSaysHowTheDesktopsPermissionStandsAndItsButtonAsks) {
    struct Case {
        PermissionState state;
        QString title;
        bool buttonEnabled;
    };
    const Case cases[] = {
        {PermissionState::notAsked, "Key strokes not allowed yet", true},
        {PermissionState::asking, "Waiting for your answer", false},
        {PermissionState::refused, "Key strokes not allowed", true},
    };
    // The number of requests expected so far. It runs 1, 1, 2: click() on a disabled button does
    // nothing in Qt, so the state that waits for an answer adds none.
    int requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        harness.permissions->changeKeys(c.state);
        ASSERT_TRUE(redrawn());
        ASSERT_TRUE(find<QWidget>("accessibility"));
        const QStringList words = labelTexts("accessibility");
        EXPECT_TRUE(words.contains(c.title)) << words.join("|").toStdString();
        // Fetched again in each round, since the card is drawn anew for each state.
        auto* button = find<QPushButton>("requestAccessibility");
        EXPECT_EQ(button->text(), "Allow Varelo to Press Keys");
        EXPECT_EQ(button->isEnabled(), c.buttonEnabled);
        button->click();
        requests += c.buttonEnabled ? 1 : 0;
        EXPECT_EQ(harness.permissions->keyRequests, requests);
    }
    harness.permissions->changeKeys(PermissionState::granted);
    ASSERT_TRUE(redrawn());
    EXPECT_FALSE(find<QWidget>("accessibility"));
}

TEST_F(MenuWindowTest, NamesFromPhonesAreShownAsPlainText) {
    // The name carries markup, a right-to-left override (U+202E) that could turn round the text
    // after it, and a line break. The tags have to appear as typed, and the other two each become
    // U+FFFD.
    const auto phone = harness.connect("<b>Eve</b>\u202e\n");
    ASSERT_TRUE(redrawn());
    const auto* row = find<QWidget>("connectedPhone");
    ASSERT_TRUE(row);
    bool seen = false;
    for (const auto* label : row->findChildren<QLabel*>()) {
        if (label->text().startsWith("<b>Eve</b>")) {
            seen = true;
            // The text alone would prove nothing: a label returns its source even when it draws it
            // as rich text. The format shows that the tags are not interpreted.
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_EQ(label->text(), QString::fromUtf8("<b>Eve</b>\uFFFD\uFFFD"));
        }
    }
    // Without this the test would also pass if no label held the name, as the checks in the loop
    // would never run.
    EXPECT_TRUE(seen);
}

// Above a bottom panel, a popup that shrinks stays against the icon: no gap
// opens between them.
TEST(MenuWindowPopup, StaysAgainstTheIconWhenItsContentShrinks) {
    AppHarness harness;
    harness.launchedBefore();
    harness.start();
    ASSERT_TRUE(harness.pair("device-Ana", "Ana"));
    ASSERT_TRUE(harness.pair("device-Ben", "Ben"));
    MenuWindow popup(harness.model, MenuWindow::Style::popup, {});
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::bottom() is the last row inside, so a height of 24 from bottom - 23 ends exactly at
    // the lower edge of the screen, as in a bottom panel.
    const QRect icon(screen.right() - 40, screen.bottom() - 23, 24, 24);
    popup.openBelow(icon);
    ASSERT_TRUE(popup.isVisible());
    const int tall = popup.frameGeometry().height();
    // Four rows stay free between popup and icon; the further 1 is there because bottom() is
    // itself a row of the popup. With the icon's top at 1056 the popup ends at 1051, and rows 1052
    // to 1055 are the gap.
    EXPECT_EQ(popup.frameGeometry().bottom(), icon.top() - 4 - 1);

    harness.model->removePairedDevice("device-Ben");
    harness.runKeychain();
    ASSERT_TRUE(processUntil([&] { return popup.content().paired.size() == 1; }));
    // The height must really have shrunk, or the unchanged lower edge would say nothing. Keeping
    // that edge means that the popup's top moves down.
    EXPECT_LT(popup.frameGeometry().height(), tall);
    EXPECT_EQ(popup.frameGeometry().bottom(), icon.top() - 4 - 1);
}

// placement works on plain rectangles, so the rules are checked with fixed numbers, without a
// window and whatever the real screen is.
TEST(MenuWindowPlacement, UnderTheIconOrAboveItAndAlwaysInsideTheScreen) {
    const QRect screen(0, 0, 1920, 1080);
    const QSize size(330, 400);
    struct Case {
        const char* what;
        QRect icon;
        QPoint expected;
    };
    // The icon's centre is 1000 + 12 = 1012, less half the width, 165, gives x = 847; 24 + 4 gives
    // y = 28. Under the bottom icon the window would start at 1084, off the screen, so it goes
    // above, at 652. At the right edge 1902 - 165 = 1737 would end at 2067, so x becomes 1590; at
    // the left edge 12 - 165 is negative and becomes 0.
    const Case cases[] = {
        {"top panel: centred under the icon", {1000, 0, 24, 24}, {1012 - 165, 28}},
        {"bottom panel: above the icon", {1000, 1056, 24, 24}, {1012 - 165, 1056 - 4 - 400}},
        {"right edge: moved left", {1890, 0, 24, 24}, {1920 - 330, 28}},
        {"left edge: moved right", {0, 0, 24, 24}, {0, 28}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MenuWindow::placement(c.icon, size, screen), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace varelo::ui
