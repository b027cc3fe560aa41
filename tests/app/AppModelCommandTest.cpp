// The application model as the server's delegate: phones that come and go,
// their commands, the monitor's readings, and what each phone is sent.

#include <gtest/gtest.h>

#include "control/Printers.h"
#include "varelo/app/AppTexts.h"
#include "varelo/control/CommandMapping.h"
#include "varelo/testing/AppTesting.h"

namespace varelo::test {
namespace {

using Reading = PresentationMonitor::Reading;

// Starts each test with a running model and two connected phones, so a test can check what the
// phone that acts is sent and what the other one is sent.
class AppModelCommands : public ::testing::Test {
protected:
    void SetUp() override {
        harness.launchedBefore();
        harness.start();
        ana = harness.connect("Ana");
        ben = harness.connect("Ben");
        // Drops what starting and connecting logged, so a test can compare the whole log with what
        // its own steps cause. The messages sent to the phones are not dropped: the greeting's
        // welcome and status still count in harness.sent().
        harness.events.clear();
    }

    // Collects the texts of all notices since the phone connected, oldest first. The count
    // therefore grows through a test, and an unchanged size means that the last step brought no
    // notice.
    std::vector<std::string> notices(const std::shared_ptr<RemotePeer>& phone) {
        std::vector<std::string> texts;
        for (const auto& notice : only<ServerMessage::Notice>(harness.sent(phone))) {
            texts.push_back(notice.text);
        }
        return texts;
    }

    AppHarness harness;
    std::shared_ptr<RemotePeer> ana;
    std::shared_ptr<RemotePeer> ben;
};

// Builds its own harness, because the fixture's phones have already been greeted and its log is
// cleared.
TEST(AppModelPeers, ANewPhoneIsGreetedWithTheHostAndTheLastStatusAndStartsTheMonitor) {
    AppHarness harness;
    AppModel& model = harness.start();
    const auto ana = harness.connect("Ana");
    // Gives the status a value that a fresh one lacks. Slide 3 in Ben's greeting then proves that
    // he gets the last status and not an empty one.
    harness.monitor->read(PresentationApp::impress, Reading{3, 12, true, std::nullopt});
    harness.receive(ana, ClientMessage::Blank{BlankScreen::black});

    // Changes the displays after Ana's welcome, so a list remembered from her connection would
    // fail the count of one below.
    harness.displays->setDisplays({display(1, "Built-in Display", 1440, true, true)});
    const auto ben = harness.connect("Ben");
    const auto& greeting = harness.sent(ben);
    ASSERT_EQ(greeting.size(), 2u);
    const auto* welcome = greeting[0].as<ServerMessage::Welcome>();
    ASSERT_TRUE(welcome);
    EXPECT_EQ(welcome->info.name, "Stage Laptop");
    EXPECT_EQ(welcome->info.displays.size(), 1u) << "the displays as they are now";
    const auto* status = greeting[1].as<ServerMessage::Status>();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, model.status());
    EXPECT_EQ(status->status.slide, 3);

    ASSERT_TRUE(harness.monitor->started);
    EXPECT_EQ(harness.monitor->provider(), harness.driver->nextTarget);
    // Two phones, two starts: the model asks the monitor to start for each phone that connects,
    // even when it is already running. A monitor must bear repeated starts.
    EXPECT_EQ(std::count(harness.events.begin(), harness.events.end(), "start monitor"), 2);
    // Once the model is gone, the monitor's provider answers "other".
    const auto provider = harness.monitor->provider;
    // The model reference above dangles from here on. The provider was copied beforehand and must
    // still be callable, so it may not rely on the model being alive.
    harness.model.reset();
    EXPECT_EQ(provider(), SlideDriver::Target{});
}

TEST_F(AppModelCommands, OnlyTheLastPhoneLeavingEndsBlankGestureAndMonitor) {
    harness.receive(ana, ClientMessage::Blank{BlankScreen::white});
    harness.drawStroke(ana);
    // No PointerEnd follows, so the gesture is still open when the phones leave and only Ben's
    // departure can end it.
    harness.receive(ben, ClientMessage::PointerStart{{}, 0.5, 0.5});

    // Ana set the blank, but it belongs to the session and not to her: it stays as long as Ben is
    // connected.
    harness.disconnect(ana);
    EXPECT_EQ(harness.model->overlay()->blank(), BlankScreen::white);
    EXPECT_TRUE(harness.monitor->started);
    EXPECT_EQ(harness.model->connectedPeers(), std::vector{ben});

    const auto statusBefore = harness.model->status();
    harness.disconnect(ben);
    EXPECT_EQ(harness.model->overlay()->blank(), BlankScreen::none);
    EXPECT_FALSE(harness.model->overlay()->active()) << "the gesture ended";
    EXPECT_FALSE(harness.monitor->started);
    EXPECT_EQ(harness.model->status(), statusBefore) << "status is kept for the next phone";
    harness.settle();
    EXPECT_EQ(harness.strokes(), 1u) << "drawings stay";
}

TEST_F(AppModelCommands, ASlideCommandUnblanksForEveryoneBeforeTheSlideChanges) {
    harness.receive(ana, ClientMessage::Blank{BlankScreen::black});
    // Blanking logs a status for each phone; without this the exact comparison below would see
    // those too.
    harness.events.clear();

    harness.receive(ben, ClientMessage::Slide{SlideCommand::next});

    // The order is the point: both phones hear that the screen is back before the driver acts, and
    // the poll is asked for after the action. Ben's command lifts the blank that Ana set.
    EXPECT_EQ(harness.events, (EventLog{"Ana: status", "Ben: status", "perform next", "pollSoon"}));
    EXPECT_EQ(harness.model->overlay()->blank(), BlankScreen::none);
    EXPECT_EQ(only<ServerMessage::Status>(harness.sent(ana)).back().status.blank,
              BlankScreen::none);
}

TEST_F(AppModelCommands, NextClearsTheDrawingsAndEndKeepsThem) {
    harness.drawStroke(ana);
    // End goes first, because next would already have removed the stroke that end has to leave
    // alone.
    harness.receive(ana, ClientMessage::Slide{SlideCommand::end});
    harness.settle();
    EXPECT_EQ(harness.strokes(), 1u);

    harness.receive(ana, ClientMessage::Slide{SlideCommand::next});
    harness.settle();
    EXPECT_EQ(harness.strokes(), 0u);
    // No status is in the log: with no blank to lift, a slide command publishes nothing itself.
    EXPECT_EQ(harness.events, (EventLog{"perform end", "pollSoon", "perform next", "pollSoon"}));
}

// Where the desktop asks its user (its portal), the user's button asks;
// a phone's command never does. Consent taken back is seen at once, and
// commands are then told to allow keys from the menu, not to change the
// session.
TEST_F(AppModelCommands, KeysTakenBackByTheDesktopAreSeenAtOnceAndNeverAskedForByPhones) {
    // With consent not yet asked for, the command is answered by a notice to the sender and the
    // request counter stays at 0. Only requestAccessibility(), the user's button, raises it.
    harness.permissions->changeKeys(PermissionState::notAsked);
    harness.receive(ana, ClientMessage::Slide{SlideCommand::next});
    EXPECT_EQ(notices(ana), std::vector<std::string>{std::string(texts::keysNeedConsent)});
    EXPECT_EQ(harness.permissions->keyRequests, 0) << "a phone's command asks nobody";
    EXPECT_EQ(harness.model->keysState(), PermissionState::notAsked);

    harness.model->requestAccessibility();
    EXPECT_EQ(harness.permissions->keyRequests, 1);
    harness.permissions->changeKeys(PermissionState::granted);
    EXPECT_TRUE(harness.model->isTrusted()) << "seen without waiting for the poll";
    harness.receive(ana, ClientMessage::Slide{SlideCommand::next});
    // Still the one notice from before the grant, so this command was not refused.
    EXPECT_EQ(notices(ana).size(), 1u);

    harness.permissions->changeKeys(PermissionState::refused);
    EXPECT_FALSE(harness.model->isTrusted());
    EXPECT_EQ(harness.model->keysState(), PermissionState::refused);
    EXPECT_EQ(harness.model->missingPermissions().front(), HostPermission::accessibility);
    harness.receive(ana, ClientMessage::Slide{SlideCommand::next});
    EXPECT_EQ(notices(ana).back(), std::string(texts::keysNeedConsent));
    // Still the single request made by the button: neither the refusal nor the command after it
    // asks again.
    EXPECT_EQ(harness.permissions->keyRequests, 1);
}

TEST_F(AppModelCommands, EachRefusedSlideCommandTellsOnlyItsSender) {
    // The change is followed by requestAccessibility() both times in this test, unlike
    // changeKeys() in the test above, which the model sees at once.
    harness.permissions->setAccessibility(Permission::denied);
    harness.model->requestAccessibility();
    harness.receive(ana, ClientMessage::Slide{SlideCommand::next});
    harness.receive(ana, ClientMessage::Slide{SlideCommand::previous});
    // Two commands, two notices: a repeated refusal is told again, not swallowed.
    EXPECT_EQ(notices(ana), (std::vector<std::string>(2, std::string(texts::accessibilityNeeded))));
    EXPECT_TRUE(notices(ben).empty());
    EXPECT_TRUE(harness.driver->actions.empty());
    // The log holds the notices and nothing else, so a refused command neither reaches the driver
    // nor asks for a poll.
    EXPECT_EQ(harness.events, (EventLog{"Ana: notice", "Ana: notice"}));

    harness.permissions->setAccessibility(Permission::granted);
    harness.model->requestAccessibility();
    // The second way to be refused: the permission is there, but the driver reports that it could
    // not perform the command. The sender gets another text, and Ana's count stays at 2.
    harness.driver->performAnswer = false;
    harness.drawStroke(ana);
    harness.receive(ben, ClientMessage::Slide{SlideCommand::startFromBeginning});
    EXPECT_EQ(notices(ben), std::vector<std::string>{std::string(texts::noPresentationApp)});
    EXPECT_EQ(notices(ana).size(), 2u);
    harness.settle();
    EXPECT_EQ(harness.strokes(), 1u) << "nothing changed on the screen";
}

TEST_F(AppModelCommands, GoToSlideRunsTheTablesActionForTheTarget) {
    harness.drawStroke(ana);
    harness.receive(ana, ClientMessage::GoToSlide{12});
    ASSERT_EQ(harness.driver->actions.size(), 1u);
    // The expected action comes from the mapping function itself, so this checks that number and
    // target app are passed on correctly, not what the table holds for them.
    EXPECT_EQ(harness.driver->actions[0], actionForSlideNumber(12, PresentationApp::impress));
    EXPECT_EQ(harness.events, (EventLog{"runAction for impress", "pollSoon"}));
    harness.settle();
    EXPECT_EQ(harness.strokes(), 0u);
}

TEST_F(AppModelCommands, AGoToSlideThatCannotBeDoneIsIgnoredSilently) {
    harness.receive(ana, ClientMessage::Blank{BlankScreen::black});
    harness.drawStroke(ana);
    const auto sentBefore = harness.sent(ana).size();
    harness.events.clear();
    // The driver's answer decides what follows: on false the model leaves blank, drawings and
    // polling as they are.
    harness.driver->runActionAnswer = false;

    harness.receive(ana, ClientMessage::GoToSlide{0});
    // An empty target counts as the app "other", as the second log entry shows.
    harness.driver->nextTarget = {};
    harness.receive(ana, ClientMessage::GoToSlide{3});

    // Slide 0 has no action, but the attempt still goes to the driver, as an unsupported one.
    EXPECT_EQ(harness.driver->actions[0], SlideAction::unsupported());
    EXPECT_EQ(harness.events, (EventLog{"runAction for impress", "runAction for other"}));
    // Unlike a refused slide command, a failed jump sends no notice, and no status either.
    EXPECT_EQ(harness.sent(ana).size(), sentBefore);
    EXPECT_EQ(harness.model->overlay()->blank(), BlankScreen::black) << "no un-blanking";
    harness.settle();
    EXPECT_EQ(harness.strokes(), 1u);
}

TEST_F(AppModelCommands, TheAppChoiceGoesToTheDriverAndEveryPhone) {
    harness.receive(ana, ClientMessage::SetApp{PresentationApp::pdf});
    // An empty choice takes the override back, so the driver ends without one.
    harness.receive(ana, ClientMessage::SetApp{std::nullopt});
    EXPECT_EQ(harness.driver->override(), std::nullopt);
    for (const auto& phone : {ana, ben}) {
        const auto statuses = only<ServerMessage::Status>(harness.sent(phone));
        // The greeting's status plus one for each of the two choices makes three. Index 0 is the
        // greeting, so the choices are at 1 and 2, and the phone that did not choose gets them as
        // well.
        ASSERT_EQ(statuses.size(), 3u);
        EXPECT_EQ(statuses[1].status.appOverride, PresentationApp::pdf);
        EXPECT_EQ(statuses[2].status.appOverride, std::nullopt);
    }
    // Each change of app asks for a poll, the one back to no override included.
    EXPECT_EQ(std::count(harness.events.begin(), harness.events.end(), "pollSoon"), 2);
}

TEST_F(AppModelCommands, PointerBlankAndClearReachTheOverlay) {
    harness.receive(ana, ClientMessage::Blank{BlankScreen::white});
    EXPECT_EQ(harness.model->overlay()->blank(), BlankScreen::white);
    EXPECT_EQ(only<ServerMessage::Status>(harness.sent(ben)).back().status.blank,
              BlankScreen::white);

    harness.receive(ana, ClientMessage::PointerStart{
                             {PointerTool::spotlight, PointerColor::blue, 1, false}, 0.25, 0.5});
    EXPECT_TRUE(harness.model->overlay()->active());
    EXPECT_EQ(harness.model->overlay()->style().tool, PointerTool::spotlight);
    harness.receive(ana, ClientMessage::PointerMove{0.5, 0.5});
    // A position arrives as a fraction and is scaled to the display: 0.5 of a width of 1920 gives
    // 960.
    EXPECT_EQ(harness.model->overlay()->position().x, 960) << "half of the projector";
    harness.receive(ana, ClientMessage::PointerEnd{});
    EXPECT_FALSE(harness.model->overlay()->active());

    harness.drawStroke(ana);
    harness.receive(ana, ClientMessage::ClearDrawings{});
    harness.settle();
    EXPECT_EQ(harness.strokes(), 0u);
}

// Without a screen to draw on (a desktop that lets no program draw above the
// others, a console host with no display), the phone that asks hears why,
// and no status claims what nobody sees.
TEST_F(AppModelCommands, WhereNothingCanBeDrawnBlankingAndPointersAnswerWhy) {
    const std::pair<NoDrawing, std::string_view> reasons[] = {
        {NoDrawing::notAllowed, texts::cannotDraw},
        {NoDrawing::noDisplay, texts::noDisplayToDraw},
    };
    for (const auto& [reason, text] : reasons) {
        SCOPED_TRACE(text);
        // A harness for each reason, since the notices, statuses and created surfaces counted
        // below would otherwise carry over from the first round to the second.
        AppHarness fresh;
        fresh.launchedBefore();
        fresh.start();
        const auto asking = fresh.connect("Ana");
        const auto watching = fresh.connect("Ben");
        // Set after both phones have connected, so the greetings are not affected by it.
        fresh.surfaces.refusal = reason;
        const auto statusesBefore = only<ServerMessage::Status>(fresh.sent(watching)).size();
        // Both ways to blank and two pointer tools, one with a trail and one without: each needs a
        // surface to draw on, so each must be refused.
        const ClientMessage::Case refused[] = {
            ClientMessage::Blank{BlankScreen::black},
            ClientMessage::Blank{BlankScreen::white},
            ClientMessage::PointerStart{
                {PointerTool::laser, PointerColor::red, 0.5, true}, 0.5, 0.5},
            ClientMessage::PointerStart{
                {PointerTool::magnifier, PointerColor::red, 0.5, false}, 0.5, 0.5},
        };
        for (const auto& message : refused) {
            fresh.receive(asking, message);
        }
        // The rest of a refused gesture and lifting the blank need no drawing. They must pass
        // without a notice, or the phone would hear the same reason again for one touch.
        fresh.receive(asking, ClientMessage::PointerMove{0.25, 0.25});
        fresh.receive(asking, ClientMessage::PointerEnd{});
        fresh.receive(asking, ClientMessage::Blank{BlankScreen::none});

        std::vector<std::string> heard;
        for (const auto& notice : only<ServerMessage::Notice>(fresh.sent(asking))) {
            heard.push_back(notice.text);
        }
        // Four refused messages, four notices; the move, the end and the blank none after them add
        // nothing.
        EXPECT_EQ(heard, std::vector<std::string>(4, std::string(text)));
        EXPECT_TRUE(only<ServerMessage::Notice>(fresh.sent(watching)).empty())
            << "only the phone that asked";
        EXPECT_EQ(fresh.model->overlay()->blank(), BlankScreen::none);
        EXPECT_FALSE(fresh.model->overlay()->active());
        EXPECT_EQ(fresh.surfaces.created, 0) << "no window was tried";
        const auto statuses = only<ServerMessage::Status>(fresh.sent(watching));
        // The two refused blanks publish nothing. Blank none is accepted even though the screen
        // was not blanked, and accounts for the one extra status.
        ASSERT_EQ(statuses.size(), statusesBefore + 1) << "only blank none is published";
        EXPECT_EQ(statuses.back().status.blank, BlankScreen::none);
    }
}

// A desktop that can draw, whose window does not come up on the display
// (no output shows it): the blank is undone and no status claims it.
TEST_F(AppModelCommands, ABlankTheWindowDoesNotShowIsUndoneAndNeverPublished) {
    // Differs from a refusal: here drawing is allowed and it is the window that fails, so the
    // phones hear drawingNotShown.
    harness.surfaces.failing = true;
    const auto statusesBefore = only<ServerMessage::Status>(harness.sent(ben)).size();
    harness.receive(ana, ClientMessage::Blank{BlankScreen::black});
    harness.receive(ana, ClientMessage::PointerStart{{}, 0.5, 0.5});
    // One notice for the blank and one for the pointer, each sent to the phone that asked.
    EXPECT_EQ(notices(ana), std::vector<std::string>(2, std::string(texts::drawingNotShown)));
    EXPECT_EQ(harness.model->overlay()->blank(), BlankScreen::none);
    // Ben gets no status at all, neither one that claims the blank nor one that takes it back.
    EXPECT_EQ(only<ServerMessage::Status>(harness.sent(ben)).size(), statusesBefore);
    harness.receive(ana, ClientMessage::PointerEnd{});

    // Once the window comes, blanking shows and is published.
    harness.surfaces.failing = false;
    harness.receive(ana, ClientMessage::Blank{BlankScreen::white});
    // The count stays at 2: a blank that shows is answered by the status to everyone, not by a
    // notice.
    EXPECT_EQ(notices(ana).size(), 2u);
    const auto statuses = only<ServerMessage::Status>(harness.sent(ben));
    ASSERT_EQ(statuses.size(), statusesBefore + 1);
    EXPECT_EQ(statuses.back().status.blank, BlankScreen::white);
}

TEST_F(AppModelCommands, SelectingADisplayResendsTheHostInfoEvenWhenItIsTheSame) {
    const auto welcomesBefore = only<ServerMessage::Welcome>(harness.sent(ben)).size();
    harness.receive(ana, ClientMessage::SelectDisplay{2});
    // 99 names no known display. It brings no welcome and does not overwrite the saved choice,
    // which is still 2 below.
    harness.receive(ana, ClientMessage::SelectDisplay{99});
    const auto welcomes = only<ServerMessage::Welcome>(harness.sent(ben));
    EXPECT_EQ(welcomes.size(), welcomesBefore + 1) << "the unknown display is ignored";
    EXPECT_EQ(harness.settings->integer("presentationDisplay"), 2);

    // Choosing another display moves the overlay along with the presentation display; the two must
    // name the same one, or drawings would appear on the wrong screen.
    harness.receive(ana, ClientMessage::SelectDisplay{1});
    EXPECT_EQ(harness.model->presentationDisplay(), 1u);
    EXPECT_EQ(harness.model->overlay()->displayID(), 1u);
}

TEST_F(AppModelCommands, ReadingsSendOnlyChangesAndTheirSlideDecidesTheDrawings) {
    harness.drawStroke(ana);
    // Counts what Ben has been sent so far, his greeting included, so the checks below are
    // relative to the count taken before the first reading.
    const auto statusesSent = [&] { return only<ServerMessage::Status>(harness.sent(ben)).size(); };
    const auto before = statusesSent();

    // The reading's values are slide, slide count, playing and notes, in this order.
    harness.monitor->read(PresentationApp::impress, Reading{3, 12, true, "Welcome"});
    EXPECT_EQ(statusesSent(), before + 1);
    const auto& status = harness.model->status();
    EXPECT_EQ(status.app, PresentationApp::impress);
    EXPECT_EQ(status.appName, "LibreOffice Impress");
    EXPECT_EQ(status.slide, 3);
    EXPECT_EQ(status.slideCount, 12);
    EXPECT_EQ(status.notes, "Welcome");
    EXPECT_TRUE(harness.driver->lastIsPlaying());
    harness.settle();
    EXPECT_EQ(harness.strokes(), 1u) << "from no slide to slide 3: drawn on slide 3";

    harness.monitor->read(PresentationApp::impress, Reading{3, 12, true, "Welcome"});
    EXPECT_EQ(statusesSent(), before + 1) << "the same reading sends nothing";

    // From slide 3 to 4 is a real change of slide, so the drawings go. The step from no slide to 3
    // above kept them.
    harness.monitor->read(PresentationApp::impress, Reading{4, 12, true, std::nullopt});
    EXPECT_EQ(statusesSent(), before + 2);
    harness.settle();
    EXPECT_EQ(harness.strokes(), 0u);

    // No reading for the app means that nothing is playing: the slide of the previous reading is
    // emptied, not kept.
    harness.monitor->read(PresentationApp::impress, std::nullopt);
    EXPECT_FALSE(harness.driver->lastIsPlaying());
    EXPECT_EQ(harness.model->status().slide, std::nullopt);
    EXPECT_FALSE(harness.model->status().isPlaying);
}

TEST_F(AppModelCommands, AnUnchangedReadingStillAnnouncesAutomationRefusedOrRestored) {
    // Sets the state that the following readings repeat, so any message after this comes from the
    // changed permission and not from the reading.
    harness.monitor->read(PresentationApp::impress, std::nullopt);
    const auto sentBefore = harness.sent(ana).size();

    harness.monitor->denied = true;
    // The flag is taken up with a reading. The first one sends a welcome listing automation, the
    // second finds nothing new and sends none.
    harness.monitor->read(PresentationApp::impress, std::nullopt);
    harness.monitor->read(PresentationApp::impress, std::nullopt);
    ASSERT_EQ(harness.sent(ana).size(), sentBefore + 1) << "once per change";
    const auto* welcome = harness.sent(ana).back().as<ServerMessage::Welcome>();
    ASSERT_TRUE(welcome);
    EXPECT_EQ(welcome->info.missingPermissions, std::vector{HostPermission::automation});

    harness.monitor->denied = false;
    harness.monitor->read(PresentationApp::impress, std::nullopt);
    // Two in all since the baseline: one when automation was refused and one when it was restored.
    ASSERT_EQ(harness.sent(ana).size(), sentBefore + 2);
    EXPECT_TRUE(
        harness.sent(ana).back().as<ServerMessage::Welcome>()->info.missingPermissions.empty());
}

TEST_F(AppModelCommands, APingIsTheSessionsToAnswer) {
    const auto sentBefore = harness.sent(ana).size();
    harness.receive(ana, ClientMessage::Ping{});
    // The model must stay silent: a pong from here would be a second answer beside the session's.
    EXPECT_EQ(harness.sent(ana).size(), sentBefore);
    EXPECT_TRUE(harness.events.empty());
}

TEST_F(AppModelCommands, APairedPhoneIsListedAndRemovingItWaitsOnlyForTheKeychainThread) {
    ASSERT_TRUE(harness.pair("5E1F-PHONE", "Cleo"));
    ASSERT_EQ(harness.model->pairedDevices().size(), 1u);
    EXPECT_EQ(harness.model->pairedDevices()[0].name, "Cleo");

    // The main thread hands the removal over and carries on; the list it
    // shows follows once the keychain has answered.
    harness.model->removePairedDevice("5E1F-PHONE");
    // Both list and keychain still hold the phone right after the call; neither changes until
    // runKeychain() lets the queued removal run.
    EXPECT_EQ(harness.model->pairedDevices().size(), 1u);
    EXPECT_EQ(harness.keychain->size(), 1u);
    harness.runKeychain();
    EXPECT_TRUE(harness.model->pairedDevices().empty());
    EXPECT_EQ(harness.keychain->size(), 0u);
}

TEST_F(AppModelCommands, ARemovalTheKeychainNeverAnswersIsGivenUpAfterItsPatience) {
    ASSERT_TRUE(harness.pair("5E1F-PHONE", "Cleo"));
    harness.model->removePairedDevice("5E1F-PHONE");
    // The keychain's thread is stuck: nothing it was given runs.
    harness.main.advance(PairingStore::keychainPatience);
    // The phone stays listed because the keychain still holds it. Dropping it from the list after
    // the wait would hide a pairing that still exists.
    EXPECT_EQ(harness.model->pairedDevices().size(), 1u);
    EXPECT_EQ(harness.keychain->size(), 1u);
}

}  // namespace
}  // namespace varelo::test
