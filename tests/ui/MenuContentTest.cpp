// What the menu window shows for the model's states: which sections, in
// which order, saying what.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "varelo/testing/AppTesting.h"
#include "varelo/ui/MenuContent.h"
#include "varelo/ui/UiTexts.h"

namespace varelo::ui {
namespace {

using test::AppHarness;
using test::display;
using Reading = PresentationMonitor::Reading;
using Sections = std::vector<std::string>;

void advertising(AppHarness& harness) {
    harness.model->serverStateChanged(RemoteServer::State::advertising(50123));
}

TEST(MenuContent, SectionsFollowTheModelsState) {
    struct Case {
        const char* what;
        std::function<void(AppHarness&)> arrange;
        Sections sections;
        std::function<void(const MenuContent&)> check;
    };
    const Case cases[] = {
        {"no phone, advertising, one display",
         [](AppHarness& h) {
             h.displays->setDisplays({display(1, "Built-in Display", 1440, true, true)});
             h.model->screensChanged();
         },
         {"header", "paired", "switches", "footer"},
         [](const MenuContent& c) {
             EXPECT_EQ(c.statusText, "Waiting for your phone…");
             EXPECT_FALSE(c.phoneConnected);
             EXPECT_TRUE(c.paired.empty());
         }},
        {"two displays: the picker, in the model's order",
         [](AppHarness&) {},
         {"header", "displays", "paired", "switches", "footer"},
         [](const MenuContent& c) {
             ASSERT_EQ(c.displays.size(), 2u);
             EXPECT_EQ(c.displays[0], (MenuContent::Display{1, "Built-in Display"}));
             EXPECT_EQ(c.displays[1], (MenuContent::Display{2, "EPSON PJ"}));
             EXPECT_EQ(c.presentationDisplay, 2u);
         }},
        {"nothing listens: phones cannot connect, in words, the system's reason left to the log",
         [](AppHarness& h) {
             h.model->serverStateChanged(RemoteServer::State::failed("no route to the daemon"));
         },
         {"header", "network", "displays", "paired", "switches", "footer"},
         [](const MenuContent& c) {
             EXPECT_EQ(c.statusText, "Not visible on the network");
             EXPECT_EQ(c.networkWarning, texts::notListening);
             EXPECT_TRUE(c.addresses.empty());
         }},
        {"no discovery: the addresses to type, IPv6 in brackets",
         [](AppHarness& h) {
             h.model->serverStateChanged(RemoteServer::State::failed("Avahi is gone", 40123));
         },
         {"header", "network", "displays", "paired", "switches", "footer"},
         [](const MenuContent& c) {
             EXPECT_EQ(c.networkWarning, texts::notDiscoverable);
             EXPECT_THAT(c.addresses,
                         ::testing::ElementsAre("192.168.1.20:40123", "[2001:db8::5]:40123"));
         }},
        {"no discovery and no network: connect first",
         [](AppHarness& h) {
             h.localAddresses.clear();
             h.model->serverStateChanged(RemoteServer::State::failed("Avahi is gone", 40123));
         },
         {"header", "network", "displays", "paired", "switches", "footer"},
         [](const MenuContent& c) {
             EXPECT_EQ(c.networkWarning, texts::notDiscoverableNoAddress);
             EXPECT_TRUE(c.addresses.empty());
         }},
        {"the kept port was taken: the move is told, before what else keeps phones away",
         [](AppHarness& h) {
             h.model->listenerMoved(51234, 40123);
             h.model->serverStateChanged(RemoteServer::State::failed("Avahi is gone", 40123));
         },
         {"header", "network", "displays", "paired", "switches", "footer"},
         [](const MenuContent& c) {
             EXPECT_THAT(*c.networkWarning,
                         ::testing::StartsWith("Port 51234 was in use; Varelo now listens on "
                                               "40123. Phones that saw the old port"));
             EXPECT_THAT(*c.networkWarning, ::testing::EndsWith(texts::notDiscoverable));
             EXPECT_EQ(c.addresses.size(), 2u);
         }},
        {"a connected phone found us: no warning, no addresses",
         [](AppHarness& h) {
             h.model->listenerMoved(51234, 40123);
             h.model->serverStateChanged(RemoteServer::State::failed("Avahi is gone", 40123));
             (void)h.connect("Ana");
         },
         {"header", "displays", "connected", "paired", "switches", "footer"},
         [](const MenuContent& c) {
             EXPECT_EQ(c.networkWarning, std::nullopt);
             EXPECT_TRUE(c.addresses.empty());
         }},
        {"both permissions missing: the card and the screen-recording button",
         [](AppHarness& h) {
             h.permissions->setAccessibility(Permission::denied);
             h.permissions->setScreenCapture(Permission::denied);
             h.model->requestAccessibility();
             h.main.advance(AppModel::permissionPollInterval);
         },
         {"header", "accessibility", "displays", "paired", "switches", "screenRecording", "footer"},
         nullptr},
        {"a phone without a presentation application: no presentation row",
         [](AppHarness& h) { (void)h.connect("Ana"); },
         {"header", "displays", "connected", "paired", "switches", "footer"},
         [](const MenuContent& c) {
             EXPECT_EQ(c.statusText, "Connected to Ana");
             EXPECT_TRUE(c.phoneConnected);
             ASSERT_EQ(c.connected.size(), 1u);
             EXPECT_EQ(c.connected[0].name, "Ana");
         }},
        {"a slide without a count: the application's name only",
         [](AppHarness& h) {
             (void)h.connect("Ana");
             h.monitor->read(PresentationApp::impress, Reading{3, std::nullopt, true, {}});
         },
         {"header", "presentation", "displays", "connected", "paired", "switches", "footer"},
         [](const MenuContent& c) {
             EXPECT_EQ(c.presentation->appName, "LibreOffice Impress");
             EXPECT_TRUE(c.presentation->playing);
             EXPECT_EQ(c.presentation->slide, std::nullopt);
         }},
        {"slide and count, not playing",
         [](AppHarness& h) {
             (void)h.connect("Ana");
             (void)h.connect("Ben");
             h.monitor->read(PresentationApp::impress, Reading{3, 12, false, {}});
         },
         {"header", "presentation", "displays", "connected", "paired", "switches", "footer"},
         [](const MenuContent& c) {
             EXPECT_EQ(c.statusText, "Connected to 2 devices");
             EXPECT_FALSE(c.presentation->playing);
             EXPECT_EQ(c.presentation->slide, "Slide 3 of 12");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppHarness harness;
        harness.launchedBefore();
        harness.start();
        advertising(harness);
        c.arrange(harness);
        const auto content = MenuContent::of(*harness.model);
        EXPECT_EQ(content.sections(), c.sections);
        if (c.check) {
            c.check(content);
        }
    }
}

TEST(MenuContent, PairedPhonesAndSettingsComeFromTheModel) {
    AppHarness harness;
    harness.launchedBefore();
    harness.start();
    ASSERT_TRUE(harness.pair("device-Ana", "Ana’s iPhone"));
    harness.model->setAllowPairing(false);
    const auto content = MenuContent::of(*harness.model, std::string("kept in a file"));
    ASSERT_EQ(content.paired.size(), 1u);
    EXPECT_EQ(content.paired[0], (MenuContent::Phone{"device-Ana", "Ana’s iPhone"}));
    EXPECT_FALSE(content.allowPairing);
    EXPECT_FALSE(content.launchAtLogin);
    EXPECT_EQ(content.keychainNotice, "kept in a file");
}

}  // namespace
}  // namespace varelo::ui
