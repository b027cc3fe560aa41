// The menu window's widgets: its sections as the content says, drawn again
// when the model changes, its controls acting on the model, outside names
// shown as plain text, and its place under the tray icon.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "ui/UiTesting.h"
#include "varelo/testing/AppTesting.h"
#include "varelo/ui/MenuWindow.h"

namespace varelo::ui {
namespace {

using test::AppHarness;
using test::processUntil;

class MenuWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        harness.launchedBefore();
        harness.start();
        harness.model->serverStateChanged(RemoteServer::State::advertising(50123));
        window = std::make_unique<MenuWindow>(harness.model, MenuWindow::Style::window,
                                              MenuWindow::Actions{[this] { ++quits; }, {}});
    }

    // The sections' widgets, top to bottom.
    std::vector<std::string> shownSections() const {
        std::vector<std::string> names;
        const auto* body = window->findChild<QWidget*>(QStringLiteral("menuContent"));
        for (const QObject* child : body->children()) {
            const auto* widget = qobject_cast<const QWidget*>(child);
            if (widget != nullptr && !widget->objectName().isEmpty()) {
                names.push_back(widget->objectName().toStdString());
            }
        }
        return names;
    }

    template <typename T>
    T* find(const char* name) const {
        const auto* body = window->findChild<QWidget*>(QStringLiteral("menuContent"));
        return body->findChild<T*>(QString::fromLatin1(name));
    }

    bool redrawn() {
        return processUntil([&] { return window->content() == MenuContent::of(*harness.model); });
    }

    AppHarness harness;
    std::unique_ptr<MenuWindow> window;
    int quits = 0;
};

TEST_F(MenuWindowTest, SectionsShowAndHideAsTheModelChanges) {
    EXPECT_EQ(shownSections(), window->content().sections());
    EXPECT_EQ(find<QLabel>("statusText")->text(), "Waiting for your phone…");
    EXPECT_TRUE(find<QWidget>("dotIdle"));
    EXPECT_TRUE(find<QLabel>("pairHint"));
    EXPECT_EQ(window->width(), MenuWindow::contentWidth);

    const auto ana = harness.connect("Ana");
    harness.monitor->read(PresentationApp::impress, PresentationMonitor::Reading{3, 12, true, {}});
    ASSERT_TRUE(redrawn());
    EXPECT_EQ(shownSections(), window->content().sections());
    EXPECT_TRUE(find<QWidget>("presentation"));
    EXPECT_TRUE(find<QWidget>("dotConnected"));
    EXPECT_TRUE(find<QWidget>("playing"));
    EXPECT_EQ(find<QLabel>("slide")->text(), "Slide 3 of 12");
    EXPECT_EQ(find<QLabel>("statusText")->text(), "Connected to Ana");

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
        EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
    EXPECT_EQ(shown, (QStringList{"192.168.1.20:40123", "[2001:db8::5]:40123"}));
}

TEST_F(MenuWindowTest, ControlsActOnTheModel) {
    ASSERT_TRUE(harness.pair("device-Ana", "Ana"));
    ASSERT_TRUE(redrawn());

    find<QCheckBox>("allowPairing")->click();
    EXPECT_FALSE(harness.model->allowPairing());
    EXPECT_FALSE(harness.settings->boolean("allowPairing"));
    find<QCheckBox>("launchAtLogin")->click();
    EXPECT_TRUE(harness.loginItem->enabled());

    auto* picker = find<QComboBox>("displayPicker");
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->currentText(), "EPSON PJ");
    picker->activated(0);
    EXPECT_EQ(harness.model->presentationDisplay(), 1u);
    EXPECT_EQ(harness.model->overlay()->displayID(), 1u);

    // Removed from the store too, once the keychain has answered: it would
    // have to pair again.
    find<QToolButton>("remove")->click();
    harness.runKeychain();
    EXPECT_TRUE(harness.model->pairedDevices().empty());
    EXPECT_TRUE(harness.model->store()->peers().empty());
    ASSERT_TRUE(redrawn());
    EXPECT_TRUE(find<QLabel>("pairHint"));

    find<QPushButton>("quit")->click();
    EXPECT_EQ(quits, 1);
}

TEST_F(MenuWindowTest, NamesFromPhonesAreShownAsPlainText) {
    const auto phone = harness.connect("<b>Eve</b>\u202e\n");
    ASSERT_TRUE(redrawn());
    const auto* row = find<QWidget>("connectedPhone");
    ASSERT_TRUE(row);
    bool seen = false;
    for (const auto* label : row->findChildren<QLabel*>()) {
        if (label->text().startsWith("<b>Eve</b>")) {
            seen = true;
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_EQ(label->text(), QString::fromUtf8("<b>Eve</b>\uFFFD\uFFFD"));
        }
    }
    EXPECT_TRUE(seen);
}

TEST(MenuWindowPlacement, UnderTheIconOrAboveItAndAlwaysInsideTheScreen) {
    const QRect screen(0, 0, 1920, 1080);
    const QSize size(330, 400);
    struct Case {
        const char* what;
        QRect icon;
        QPoint expected;
    };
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
