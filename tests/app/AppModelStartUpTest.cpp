// The application model's start-up, settings, displays, permission poll and
// derived values, among the doubles of AppTesting.h on the manual clock.

#include <gtest/gtest.h>

#include "varelo/app/AppTexts.h"
#include "varelo/testing/AppTesting.h"

namespace varelo::test {
namespace {

using namespace std::chrono_literals;

// Starts the model in a fresh AppHarness for each test or case and checks what it reports, what it
// saves in the settings and what it sends to connected phones. The doubles are set up before
// start(), because start-up reads them; after it a test connects phones, changes a double or calls
// the model. Queued and timed work waits until the test runs harness.main with runPending() or
// advance(), so a check placed before such a call can differ from one placed after it. The
// observer counts welcome requests, which reach it through that same queue.
struct WelcomeCounter final : AppModelObserver {
    void modelChanged(ModelChange) override {}
    void welcomeRequested() override { ++welcomes; }
    int welcomes = 0;
};

TEST(AppModelStartUp, TheFirstLaunchTurnsTheLoginItemOnAndAsksForTheWelcomeAfterStartUp) {
    AppHarness harness;
    // Without a computer name the fallback "Computer" has to reach both hostName() and the server.
    harness.computerName.reset();
    AppModel& model = harness.start();
    // Registered after start() has returned, yet early enough: the welcome is still queued on
    // harness.main at this point.
    auto observer = std::make_shared<WelcomeCounter>();
    model.addObserver(observer);

    EXPECT_TRUE(model.allowPairing()) << "registered default";
    EXPECT_TRUE(model.launchAtLogin());
    EXPECT_EQ(harness.loginItem->registrations(), 1);
    EXPECT_TRUE(harness.settings->boolean("launchedBefore"));
    EXPECT_EQ(model.hostName(), "Computer");
    EXPECT_EQ(harness.serverHostName, "Computer");
    // The identifier given to the server must be the saved one. The check for emptiness is needed
    // too, because two empty strings would also compare equal.
    EXPECT_EQ(harness.settings->text("varelo.macID"), harness.serverHostID);
    EXPECT_FALSE(harness.serverHostID.empty());
    EXPECT_EQ(model.presentationDisplay(), 2u) << "the projector";
    EXPECT_FALSE(harness.settings->value("presentationDisplay")) << "the default is not saved";

    EXPECT_EQ(observer->welcomes, 0) << "not during start-up";
    harness.main.runPending();
    EXPECT_EQ(observer->welcomes, 1);
}

TEST(AppModelStartUp, ALaterLaunchLeavesTheLoginItemAndShowsNoWelcome) {
    AppHarness harness;
    // Must come before start(), which otherwise treats this as a first launch, registers the login
    // item and queues a welcome.
    harness.launchedBefore();
    (void)harness.settings->setBoolean("allowPairing", false);
    AppModel& model = harness.start();
    auto observer = std::make_shared<WelcomeCounter>();
    model.addObserver(observer);
    // Empties the queue, so that a count of zero below means no welcome was requested, not that
    // one is still waiting.
    harness.main.runPending();

    EXPECT_FALSE(model.launchAtLogin());
    EXPECT_EQ(harness.loginItem->registrations(), 0);
    EXPECT_EQ(observer->welcomes, 0);
    EXPECT_FALSE(model.allowPairing()) << "a stored false beats the registered default";
    EXPECT_EQ(model.hostName(), "Stage Laptop");
}

TEST(AppModelStartUp, TheStoredPresentationDisplayIsUsedOnlyWhileItIsThere) {
    struct Case {
        const char* what;
        // Holds either an integer or a string, so a case can store a value of the wrong type.
        SettingsStore::Value stored;
        std::uint32_t expected;
    };
    // The harness offers displays 1 and 2, and 2 is the default. A result of 1 therefore proves
    // that the stored value was used, and 2 that it was rejected. Cutting values down to 32 bits
    // would go wrong: 1 << 33 would become 0 and -1 would become 4294967295. The string "1" is not
    // converted to a number either.
    const Case cases[] = {
        {"an attached display", std::int64_t{1}, 1},
        {"a display that is gone", std::int64_t{7}, 2},
        {"no 32-bit identifier", std::int64_t{1} << 33, 2},
        {"a negative number", std::int64_t{-1}, 2},
        {"not a number", std::string("1"), 2},
    };
    for (const auto& c : cases) {
        AppHarness harness;
        (void)harness.settings->setValue("presentationDisplay", c.stored);
        AppModel& model = harness.start();
        EXPECT_EQ(model.presentationDisplay(), c.expected) << c.what;
        EXPECT_EQ(harness.model->overlay()->displayID(), c.expected) << c.what;
        // A rejected value is not overwritten at start-up, so a display that is only absent for
        // now can be picked up again at a later start.
        EXPECT_EQ(harness.settings->value("presentationDisplay"), c.stored)
            << c.what << ": the stored value stays until the next choice";
    }
}

TEST(AppModelStartUp, TheDefaultDisplayIsTheWidestThatIsNeitherBuiltInNorMain) {
    struct Case {
        const char* what;
        std::vector<DisplayDescription> displays;
        std::uint32_t expected;
    };
    // The arguments of display() are identifier, name, width, built-in and main. In the second
    // case display 1 is ruled out as built-in and main, and 3 wins over 2 because 2560 is more
    // than 1920. In the fourth case 2 is ruled out as main and 1 as built-in, so the choice falls
    // back to the main display, 2. With no displays the result is 0.
    const Case cases[] = {
        {"one built-in display", {display(1, "Built-in Display", 1440, true, true)}, 1},
        {"panel and two projectors",
         {display(1, "Built-in Display", 1440, true, true), display(2, "A", 1920),
          display(3, "B", 2560)},
         3},
        {"two of equal width: the first",
         {display(1, "Built-in Display", 1440, true, true), display(2, "A", 1920),
          display(3, "B", 1920)},
         2},
        {"external main and built-in second: the main one",
         {display(2, "A", 2560, false, true), display(1, "Built-in Display", 1440, true)},
         2},
        {"no display at all", {}, 0},
    };
    for (const auto& c : cases) {
        AppHarness harness;
        harness.displays->setDisplays(c.displays);
        AppModel& model = harness.start();
        EXPECT_EQ(model.presentationDisplay(), c.expected) << c.what;
        // Nothing is stored in these cases, so the display in use and the computed default must
        // agree.
        EXPECT_EQ(model.defaultPresentationDisplay(), c.expected) << c.what;
    }
}

TEST(AppModelStartUp, DisplaysWithoutANameAreNamedForPeople) {
    AppHarness harness;
    harness.displays->setDisplays(
        {display(1, "", 1440, true, true), display(2, "", 1920), display(3, "DELL U2720Q", 2560)});
    AppModel& model = harness.start();
    // Only an empty name is replaced, and the replacement depends on the built-in flag. The height
    // of 1080 comes from the display() helper, which is given a width only.
    const std::vector<DisplayInfo> expected{{1, "Built-in Display", 1440, 1080, true},
                                            {2, "Display", 1920, 1080, false},
                                            {3, "DELL U2720Q", 2560, 1080, false}};
    EXPECT_EQ(model.displays(), expected);
    EXPECT_EQ(model.hostInfo().displays, expected);
    EXPECT_EQ(model.hostInfo().platform, "linux");
    EXPECT_EQ(model.hostInfo().appVersion, "1.2.3");
}

TEST(AppModelSettings, EachChoiceIsSavedAndActedOnEvenWhenUnchanged) {
    AppHarness harness;
    harness.launchedBefore();
    AppModel& model = harness.start();
    const auto phone = harness.connect("Ana");

    model.setPresentationDisplay(1);
    EXPECT_EQ(harness.settings->integer("presentationDisplay"), 1);
    EXPECT_EQ(model.overlay()->displayID(), 1u);
    // Choosing the same display again still sends a welcome; the count of three below depends on
    // it.
    model.setPresentationDisplay(1);
    const auto welcomes = only<ServerMessage::Welcome>(harness.sent(phone));
    ASSERT_EQ(welcomes.size(), 3u) << "on connecting, then once per choice";
    EXPECT_EQ(welcomes.back().info.presentationDisplay, 1u);

    model.setAllowPairing(false);
    EXPECT_FALSE(harness.settings->boolean("allowPairing"));
    // This counts messages of every kind: the three welcomes and one other. A message sent because
    // of the pairing switch would make it five.
    EXPECT_EQ(harness.sent(phone).size(), 4u) << "phones are not told";

    model.setLaunchAtLogin(true);
    EXPECT_TRUE(harness.loginItem->enabled());
    model.setLaunchAtLogin(true);
    // Start-up registered nothing because of launchedBefore(), so the one registration comes from
    // the first setLaunchAtLogin(true); the second call finds the item enabled.
    EXPECT_EQ(harness.loginItem->registrations(), 1) << "already registered";
    // From here the login item refuses changes. The model then reports the user's choice, false,
    // while the item itself stays enabled, so the two may disagree after a failure.
    harness.loginItem->setFailure("no autostart folder");
    model.setLaunchAtLogin(false);
    EXPECT_FALSE(model.launchAtLogin()) << "the switch stays where the user put it";
    EXPECT_TRUE(harness.loginItem->enabled());
}

TEST(AppModelDisplays, AnUnpluggedPresentationDisplayGivesWayToTheDefault) {
    AppHarness harness;
    harness.displays->setDisplays({display(1, "Built-in Display", 1440, true, true),
                                   display(2, "A", 1920), display(3, "B", 2560)});
    AppModel& model = harness.start();
    ASSERT_EQ(model.presentationDisplay(), 3u);
    const auto phone = harness.connect("Ana");

    // Leaves displays 1 and 2, so the chosen display 3 is gone. The model takes in the change when
    // the queue runs.
    harness.displays->setDisplays(AppHarness::laptopWithProjector());
    harness.main.runPending();

    EXPECT_EQ(model.presentationDisplay(), 2u);
    // Unlike the default picked at start-up, the replacement for a lost display is saved.
    EXPECT_EQ(harness.settings->integer("presentationDisplay"), 2);
    EXPECT_EQ(model.overlay()->displayID(), 2u);
    const auto welcomes = only<ServerMessage::Welcome>(harness.sent(phone));
    // One welcome for connecting and one for the change, which carries the new choice and the new
    // list together.
    ASSERT_EQ(welcomes.size(), 2u);
    EXPECT_EQ(welcomes.back().info.presentationDisplay, 2u);
    EXPECT_EQ(welcomes.back().info.displays.size(), 2u);
}

TEST(AppModelDisplays, AChangeThatKeepsThePresentationDisplayRebuildsThePanel) {
    AppHarness harness;
    AppModel& model = harness.start();
    const auto phone = harness.connect("Ana");
    // Blanking the screen creates the panel; without one there would be nothing to rebuild.
    harness.receive(phone, ClientMessage::Blank{BlankScreen::black});
    ASSERT_EQ(harness.surfaces.created, 1);

    auto moved = AppHarness::laptopWithProjector();
    // Display 2 keeps its identifier and only its position and size change, so the choice stays
    // while the panel no longer fits.
    moved[1].bounds = {1440, 0, 3840, 2160};
    harness.displays->setDisplays(moved);
    harness.main.runPending();

    EXPECT_EQ(model.presentationDisplay(), 2u);
    EXPECT_EQ(harness.surfaces.created, 2) << "a new panel for the new geometry";
    // Two panels were created and one is alive, so the old one was destroyed and not left beside
    // the new one.
    EXPECT_EQ(harness.surfaces.alive, 1);
    EXPECT_EQ(harness.surfaces.last->size().width, 3840);
    const auto welcomes = only<ServerMessage::Welcome>(harness.sent(phone));
    ASSERT_EQ(welcomes.size(), 2u);
    EXPECT_EQ(welcomes.back().info.displays[1].width, 3840);
}

TEST(AppModelPermissions, NoPollWhenBothAreGrantedAtStartUp) {
    AppHarness harness;
    AppModel& model = harness.start();
    EXPECT_FALSE(model.pollingPermissions());
    EXPECT_TRUE(model.missingPermissions().empty());
}

TEST(AppModelPermissions, APermissionGrantedWhilePollingReachesThePhonesAndEndsThePoll) {
    AppHarness harness;
    // Both are denied before start(), since the poll begins at start-up only if something is
    // missing.
    harness.permissions->setAccessibility(Permission::denied);
    harness.permissions->setScreenCapture(Permission::denied);
    AppModel& model = harness.start();
    ASSERT_TRUE(model.pollingPermissions());
    const auto phone = harness.connect("Ana");
    EXPECT_EQ(model.missingPermissions(),
              (std::vector{HostPermission::accessibility, HostPermission::screenRecording}));

    harness.main.advance(3s);
    EXPECT_EQ(only<ServerMessage::Welcome>(harness.sent(phone)).size(), 1u)
        << "polls that find nothing new send nothing";

    harness.permissions->setAccessibility(Permission::granted);
    // One interval is enough for the next poll to notice the grant.
    harness.main.advance(AppModel::permissionPollInterval);
    EXPECT_TRUE(model.isTrusted());
    auto welcomes = only<ServerMessage::Welcome>(harness.sent(phone));
    ASSERT_EQ(welcomes.size(), 2u);
    EXPECT_EQ(welcomes.back().info.missingPermissions,
              std::vector{HostPermission::screenRecording});
    EXPECT_TRUE(model.pollingPermissions()) << "screen capture is still missing";

    harness.permissions->setScreenCapture(Permission::granted);
    harness.main.advance(AppModel::permissionPollInterval);
    EXPECT_TRUE(model.canRecordScreen());
    EXPECT_FALSE(model.pollingPermissions());
    // A poll that had scheduled itself once more would still be in the queue here.
    EXPECT_EQ(harness.main.queued(), 0u) << "the poll stopped itself";
    welcomes = only<ServerMessage::Welcome>(harness.sent(phone));
    EXPECT_TRUE(welcomes.back().info.missingPermissions.empty());
}

TEST(AppModelPermissions, TheMagnifierRefusedTellsThePhonesAndPollsAgain) {
    AppHarness harness;
    AppModel& model = harness.start();
    const auto ana = harness.connect("Ana");
    const auto ben = harness.connect("Ben");
    // Only the capture itself refuses; the permission double still reports a grant. That is why
    // the model first loses the ability to record and regains it at the next poll.
    harness.capture.allowed = false;

    harness.receive(ana, ClientMessage::PointerStart{
                             {PointerTool::magnifier, PointerColor::red, 1, false}, 0.5, 0.5});

    EXPECT_FALSE(model.canRecordScreen());
    EXPECT_TRUE(model.pollingPermissions());
    // Ben is told as well, though only Ana started the magnifier.
    for (const auto& phone : {ana, ben}) {
        const auto notices = only<ServerMessage::Notice>(harness.sent(phone));
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].text, texts::magnifierNeedsCapture);
    }
    // The capture works again (it never stopped working on this fake).
    harness.main.advance(AppModel::permissionPollInterval);
    EXPECT_TRUE(model.canRecordScreen());
    EXPECT_FALSE(model.pollingPermissions());
}

// Where the desktop asks its user (the screen-cast portal), a lens asks
// nobody: the phone is told where to allow it, and only the menu asks.
TEST(AppModelPermissions, TheMagnifierWithoutConsentTellsThePhoneWhereToAllowIt) {
    // Three states lead to the notice about consent, because the user can still give it. When
    // capture is unavailable there is nothing to consent to, so the general notice is used.
    const std::pair<PermissionState, std::string_view> cases[] = {
        {PermissionState::notAsked, texts::magnifierNeedsConsent},
        {PermissionState::refused, texts::magnifierNeedsConsent},
        {PermissionState::asking, texts::magnifierNeedsConsent},
        {PermissionState::unavailable, texts::magnifierNeedsCapture},
    };
    for (const auto& [state, notice] : cases) {
        // A new harness for each case starts the request counter and the message list from zero.
        AppHarness harness;
        AppModel& model = harness.start();
        const auto ana = harness.connect("Ana");
        harness.capture.allowed = false;
        harness.permissions->setCaptureState(state);

        harness.receive(ana, ClientMessage::PointerStart{
                                 {PointerTool::magnifier, PointerColor::red, 1, false}, 0.5, 0.5});

        const auto notices = only<ServerMessage::Notice>(harness.sent(ana));
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].text, notice) << int(state);
        EXPECT_EQ(harness.permissions->captureRequests(), 0) << "a lens asks nobody";
        model.requestScreenRecording();
        EXPECT_EQ(harness.permissions->captureRequests(), 1) << "the menu asks";
    }
}

TEST(AppModelStatusText, SaysWhoIsConnectedElseWhatTheServerDoes) {
    AppHarness harness;
    AppModel& model = harness.start();
    EXPECT_EQ(model.statusText(), "Starting…");
    model.serverStateChanged(RemoteServer::State::advertising(40123));
    EXPECT_EQ(model.statusText(), "Waiting for your phone…");
    // Addresses are offered only once the server has failed to make itself visible, as the next
    // state shows.
    EXPECT_TRUE(model.addressesToType().empty()) << "phones find it by themselves";
    model.serverStateChanged(RemoteServer::State::failed("Avahi is not running", 40123));
    EXPECT_EQ(model.statusText(), "Not visible on the network");
    // Each address is joined with the port from the failed state; an IPv6 address gets brackets so
    // that its colons stay apart from the port's.
    EXPECT_EQ(model.addressesToType(),
              (std::vector<std::string>{"192.168.1.20:40123", "[2001:db8::5]:40123"}));
    // A connected phone takes precedence over the server's state, which is still failed here. One
    // phone is named, two are counted.
    const auto ana = harness.connect("Ana");
    EXPECT_EQ(model.statusText(), "Connected to Ana");
    const auto ben = harness.connect("Ben");
    EXPECT_EQ(model.statusText(), "Connected to 2 devices");
    harness.disconnect(ana);
    harness.disconnect(ben);
    // With both phones gone the text follows the server's state again.
    model.serverStateChanged(RemoteServer::State::starting());
    EXPECT_EQ(model.statusText(), "Starting…");
}

}  // namespace
}  // namespace varelo::test
