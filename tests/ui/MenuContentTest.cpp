// What the menu window shows for the model's states: which sections, in
// which order, saying what.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "varelo/testing/AppTesting.h"
#include "varelo/testing/TestFiles.h"
#include "varelo/ui/MenuContent.h"
#include "varelo/ui/UiTexts.h"

namespace varelo::ui {
namespace {

using test::AppHarness;
using test::display;
using Reading = PresentationMonitor::Reading;
using Sections = std::vector<std::string>;

// The usual starting state: listening and discoverable. A case that needs another state reports it
// afterwards, and the later report replaces this one.
void advertising(AppHarness& harness) {
    harness.model->serverStateChanged(RemoteServer::State::advertising(50123));
}

// The paired-device list as the store keeps it, then shown.
void pairedList(AppHarness& harness, const std::vector<PairingStore::Peer>& peers) {
    // Writing the encoded list under the store's own key skips the pairing itself and lets a test
    // choose the pairing times. The model shows the list only after the refresh.
    const std::string json = PairingStore::encodePeers(peers);
    // An ASSERT leaves just this helper, not the test that called it: after a failed write the
    // refresh is skipped and the calling test goes on.
    ASSERT_TRUE(harness.settings->setData(harness.model->store()->defaultsKey(),
                                          SettingsStore::Data(json.begin(), json.end())));
    harness.model->refreshPairedDevices();
}

// A day apart, and two pairings within the same minute.
const double march = 795'000'000;
// 795,000,000 is a multiple of 60, and so is 86,400, so device-2 pairs at the start of a minute
// and device-4 ten seconds into the same one. device-1 shares their name but is a day older;
// device-3 shares its time with device-1 but has a name of its own.
const std::vector<PairingStore::Peer> namesakes{{"device-1", "iPhone", march},
                                                {"device-2", "iPhone", march + 86'400},
                                                {"device-3", "Pixel 8", march},
                                                {"device-4", "iPhone", march + 86'410}};

// Each row brings the model into a state, names the sections expected in their order, and may look
// closer at the content. A row starts from a started, advertising harness with two displays and no
// phone, so its arrange function states only what differs.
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
             // Replacing the displays is not enough: the model is told by screensChanged. With a
             // single display there is nothing to pick, so the "displays" section is missing here.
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
             // The ASSERT returns from this lambda before the indexing below could go past the
             // end.
             ASSERT_EQ(c.displays.size(), 2u);
             EXPECT_EQ(c.displays[0], (MenuContent::Display{1, "Built-in Display"}));
             EXPECT_EQ(c.displays[1], (MenuContent::Display{2, "EPSON PJ"}));
             // No one has chosen a display in this case, yet the second one, not the built-in one,
             // is already the one presented on.
             EXPECT_EQ(c.presentationDisplay, 2u);
         }},
        {"monitors by their own names, the connectors in small print",
         [](AppHarness& h) {
             auto laptop = display(1, "Built-in Display", 1440, true, true);
             laptop.connector = "eDP-1";
             auto projector = display(2, "EPSON PJ", 1920);
             projector.connector = "HDMI-1";
             // This display has no name but its connector's. The content then leaves the connector
             // empty, so that "DP-2" is not shown twice.
             auto unnamed = display(3, "DP-2", 1920);
             unnamed.connector = "DP-2";
             h.displays->setDisplays({laptop, projector, unnamed});
             h.model->screensChanged();
         },
         {"header", "displays", "paired", "switches", "footer"},
         [](const MenuContent& c) {
             ASSERT_EQ(c.displays.size(), 3u);
             EXPECT_EQ(c.displays[0], (MenuContent::Display{1, "Built-in Display", "eDP-1"}));
             EXPECT_EQ(c.displays[1], (MenuContent::Display{2, "EPSON PJ", "HDMI-1"}));
             EXPECT_EQ(c.displays[2], (MenuContent::Display{3, "DP-2", ""})) << "said once";
         }},
        {"nothing listens: phones cannot connect, in words, the system's reason left to the log",
         [](AppHarness& h) {
             // A failure without a port means that nothing listens. There is then no address a
             // phone could use, and the list stays empty. The reason given here appears in neither
             // the status nor the warning.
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
             // A failure with a port means that only the discovery is lost: the listener still
             // answers on 40123, so typing an address works. The brackets keep the port apart from
             // the IPv6 address, since 2001:db8::5:40123 would itself read as an address.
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
             // The port still listens, but without a local address there is nothing to type, so
             // the warning is a different one from the case above.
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
             // The old port comes first, the new one second, as the expected sentence shows. The
             // discovery then fails as well, so two things have to be told at once.
             h.model->listenerMoved(51234, 40123);
             h.model->serverStateChanged(RemoteServer::State::failed("Avahi is gone", 40123));
         },
         {"header", "network", "displays", "paired", "switches", "footer"},
         [](const MenuContent& c) {
             // Both messages share one warning. The start and the end are checked separately,
             // which fixes their order and leaves the words between them free.
             EXPECT_THAT(*c.networkWarning,
                         ::testing::StartsWith("Port 51234 was in use; Varelo now listens on "
                                               "40123. Phones that saw the old port"));
             EXPECT_THAT(*c.networkWarning, ::testing::EndsWith(texts::notDiscoverable));
             EXPECT_EQ(c.addresses.size(), 2u);
         }},
        {"a connected phone found us: no warning, no addresses",
         [](AppHarness& h) {
             // The same two troubles as in the case above, so the connected phone is the one
             // difference: it alone takes away the warning, the addresses and the whole "network"
             // section.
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
             // The request comes first, then the clock moves on by one poll interval so that the
             // model looks at the permissions again. The card and the button are separate sections
             // and stand apart in the order.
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
             // Slide 3 with no total, playing. Without a total no slide text is made at all, not
             // even "Slide 3". A phone is connected first, because the presentation section goes
             // away when no phone is left.
             h.monitor->read(PresentationApp::impress, Reading{3, std::nullopt, true, {}});
         },
         {"header", "presentation", "displays", "connected", "paired", "switches", "footer"},
         [](const MenuContent& c) {
             EXPECT_EQ(c.presentation->appName, "LibreOffice Impress");
             EXPECT_TRUE(c.presentation->playing);
             EXPECT_EQ(c.presentation->slide, std::nullopt);
         }},
        {"phones of one name: when they paired, and an identifier where that is the same",
         [](AppHarness& h) { pairedList(h, namesakes); },
         {"header", "displays", "paired", "switches", "footer"},
         [](const MenuContent& c) {
             ASSERT_EQ(c.paired.size(), 4u);
             // Collected by identifier, so that these checks do not depend on the order of the
             // list.
             std::map<std::string, std::string> detail;
             for (const auto& phone : c.paired) {
                 detail[phone.id] = phone.detail;
             }
             // The date is enough for device-1, the only iPhone of its day. device-3 needs no
             // detail, as no other phone is called Pixel 8. device-2 and device-4 share both name
             // and minute, so each gets four hexadecimal digits after its date, and these must
             // differ.
             EXPECT_THAT(detail["device-1"], ::testing::StartsWith("paired "));
             EXPECT_THAT(detail["device-1"], ::testing::Not(::testing::HasSubstr("#")));
             EXPECT_EQ(detail["device-3"], "") << "its name is its own";
             EXPECT_THAT(detail["device-2"], ::testing::MatchesRegex("paired .* · #[0-9A-F]{4}"));
             EXPECT_THAT(detail["device-4"], ::testing::MatchesRegex("paired .* · #[0-9A-F]{4}"));
             EXPECT_NE(detail["device-2"], detail["device-4"]);
             EXPECT_EQ(c.removalAsked, std::nullopt);
         }},
        {"a connected phone of a shared name: as in the paired list",
         [](AppHarness& h) {
             pairedList(h, namesakes);
             // device-1 is in the paired list; the other two are not, and they share the name
             // "Tab". The comparison with a std::string compares characters, where two plain
             // literals would compare addresses. The peers have no session, which is enough for
             // what the content shows of them.
             for (const char* device : {"device-1", "device-x", "device-y"}) {
                 h.model->peerConnected(std::make_shared<RemotePeer>(
                     device, device == std::string("device-1") ? "iPhone" : "Tab",
                     std::weak_ptr<ServerSession>(), nullptr));
             }
         },
         {"header", "displays", "connected", "paired", "switches", "footer"},
         [](const MenuContent& c) {
             ASSERT_EQ(c.connected.size(), 3u);
             // Newest first puts device-4 and device-2 at 0 and 1, then the two phones of the
             // earlier day. Index 2 has to be device-1: the other one, device-3, has an empty
             // detail, which the next check rules out.
             EXPECT_EQ(c.connected[0].detail, c.paired[2].detail);  // newest first
             EXPECT_NE(c.connected[0].detail, "");
             // Not paired (yet): told apart among the connected.
             EXPECT_THAT(c.connected[1].detail, ::testing::MatchesRegex("#[0-9A-F]{4}"));
             EXPECT_NE(c.connected[1].detail, c.connected[2].detail);
         }},
        {"removal asked: the question names the phone, until it is gone",
         [](AppHarness& h) { pairedList(h, namesakes); },
         {"header", "displays", "paired", "switches", "footer"},
         [](const MenuContent& c) {
             // Asking returns a changed copy and leaves c as it is. Asking for no phone gives back
             // content equal to the first, and an identifier that is not in the list, device-9,
             // raises no question.
             const auto asked = c.askingToRemove("device-3");
             EXPECT_EQ(asked.removalAsked, (MenuContent::Phone{"device-3", "Pixel 8"}));
             EXPECT_EQ(asked.askingToRemove(std::nullopt), c);
             EXPECT_EQ(c.askingToRemove("device-9").removalAsked, std::nullopt);
         }},
        {"slide and count, not playing",
         [](AppHarness& h) {
             (void)h.connect("Ana");
             (void)h.connect("Ben");
             // Slide and total are shown even though nothing plays: 3 and 12 give "Slide 3 of 12".
             // With two phones the status gives their number in place of a name.
             h.monitor->read(PresentationApp::impress, Reading{3, 12, false, {}});
         },
         {"header", "presentation", "displays", "connected", "paired", "switches", "footer"},
         [](const MenuContent& c) {
             EXPECT_EQ(c.statusText, "Connected to 2 devices");
             EXPECT_FALSE(c.presentation->playing);
             EXPECT_EQ(c.presentation->slide, "Slide 3 of 12");
         }},
        // The LibreOffice switch sits with the others; its note under it.
        {"reading LibreOffice, its profile changed",
         [](AppHarness& h) { h.model->setReadLibreOffice(true); },
         {"header", "displays", "paired", "switches", "footer"},
         [](const MenuContent& c) {
             EXPECT_TRUE(c.readLibreOffice);
             EXPECT_EQ(c.libreOfficeNote, std::nullopt);
         }},
        {"reading LibreOffice, which must be quit first",
         [](AppHarness& h) {
             // Set before the switch is turned on, so the change of the settings has to wait. The
             // switch still shows as on, because it tells the user's choice and not whether the
             // change has been made.
             h.libreOfficeRunning = true;
             h.model->setReadLibreOffice(true);
         },
         {"header", "displays", "paired", "switches", "footer"},
         [](const MenuContent& c) {
             EXPECT_TRUE(c.readLibreOffice);
             EXPECT_EQ(c.libreOfficeNote,
                       "Quit LibreOffice so that Varelo can change its settings. It does so as "
                       "soon as LibreOffice has closed.");
         }},
        {"reading LibreOffice, which runs without the pipe",
         [](AppHarness& h) {
             // The order makes this case. The first call finds LibreOffice closed and can change
             // the settings; then it runs, and the second call makes the model look again. Now
             // nothing is left to change, and a restart is what the user is asked for.
             h.model->setReadLibreOffice(true);
             h.libreOfficeRunning = true;
             h.model->setReadLibreOffice(true);
         },
         {"header", "displays", "paired", "switches", "footer"},
         [](const MenuContent& c) {
             EXPECT_EQ(c.libreOfficeNote, "Restart LibreOffice for this to take effect.");
         }},
        {"reading LibreOffice, whose settings are damaged",
         [](AppHarness& h) {
             // The folder has to exist before the file can be written. The text breaks off inside
             // its first tag, so it cannot be parsed.
             std::filesystem::create_directories(h.libreOfficeFolder / "user");
             test::writeText(h.libreOffice->file(), "<oor:items");
             h.model->setReadLibreOffice(true);
         },
         {"header", "displays", "paired", "switches", "footer"},
         [](const MenuContent& c) {
             EXPECT_EQ(c.libreOfficeNote,
                       "Varelo can’t read LibreOffice’s settings, so it leaves them as they are.");
         }},
        {"reading LibreOffice, whose connection is someone else's",
         [](AppHarness& h) {
             // Well-formed settings this time, so reading them succeeds, but the connection entry
             // already holds a value: a socket on port 2002. The note says that it is left alone.
             std::filesystem::create_directories(h.libreOfficeFolder / "user");
             test::writeText(h.libreOffice->file(),
                             "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\">"
                             "<item oor:path=\"/org.openoffice.Setup/Office\"><prop "
                             "oor:name=\"ooSetupConnectionURL\"><value>socket,port=2002;urp;"
                             "</value></prop></item></oor:items>");
             h.model->setReadLibreOffice(true);
         },
         {"header", "displays", "paired", "switches", "footer"},
         [](const MenuContent& c) {
             EXPECT_EQ(c.libreOfficeNote,
                       "LibreOffice is already set up for another connection, so Varelo leaves "
                       "that setting as it is.");
         }},
    };
    // A new harness for each row keeps one row's phones, settings and files out of the next.
    // Advertising comes before arrange, so that a row can replace that state, and the content is
    // taken once, after everything is arranged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppHarness harness;
        harness.launchedBefore();
        harness.start();
        advertising(harness);
        c.arrange(harness);
        const auto content = MenuContent::of(*harness.model);
        EXPECT_EQ(content.sections(), c.sections);
        // A row whose check is null is judged by its sections alone.
        if (c.check) {
            c.check(content);
        }
    }
}

TEST(MenuContent, PairedPhonesAndSettingsComeFromTheModel) {
    AppHarness harness;
    harness.launchedBefore();
    harness.start();
    // Paired through the harness, not written into the settings as above. With one phone there is
    // no shared name, so the detail below is empty.
    ASSERT_TRUE(harness.pair("device-Ana", "Ana’s iPhone"));
    harness.model->setAllowPairing(false);
    // The notice is not part of the model: it is handed in here and has to come out unchanged as
    // keychainNotice.
    const auto content = MenuContent::of(*harness.model, std::string("kept in a file"));
    ASSERT_EQ(content.paired.size(), 1u);
    EXPECT_EQ(content.paired[0], (MenuContent::Phone{"device-Ana", "Ana’s iPhone"}));
    EXPECT_FALSE(content.allowPairing);
    // Nothing in this test touches these switches, so the values are the ones a started model
    // begins with.
    EXPECT_FALSE(content.launchAtLogin);
    EXPECT_FALSE(content.readLibreOffice);
    EXPECT_EQ(content.libreOfficeNote, std::nullopt);
    EXPECT_EQ(content.keychainNotice, "kept in a file");
}

}  // namespace
}  // namespace varelo::ui
