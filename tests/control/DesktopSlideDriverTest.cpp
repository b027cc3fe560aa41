// The slide driver's choice of target and its delivery, over a fake window
// system, a recording key poster and fake bridges, on a manual clock.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/ControlFakes.h"
#include "control/Printers.h"
#include "varelo/base/ManualExecutor.h"
#include "varelo/control/AppDetection.h"
#include "varelo/control/CommandMapping.h"
#include "varelo/control/DesktopSlideDriver.h"
#include "varelo/control/NoWindowSystem.h"
#include "varelo/control/PresentationBridges.h"
#include "varelo/testing/FakeWindowSystem.h"

namespace varelo {
namespace {

using namespace std::chrono_literals;
using App = PresentationApp;
using Command = SlideCommand;
using Key = KeyStroke::Key;
using Modifiers = KeyStroke::Modifiers;
using Strokes = std::vector<KeyStroke>;

constexpr auto keynote = "com.apple.iWork.Keynote";
constexpr auto powerPoint = "com.microsoft.Powerpoint";

using BridgeCommand = PresentationBridge::Command;
using BridgeError = PresentationBridge::Error;

// Holds a driver with fakes around it. Members are built in the order of declaration, so the
// driver stays last: it is given the executor, windows, poster and bridges on creation, and is
// destroyed before them.
class DesktopSlideDriverTest : public ::testing::Test {
protected:
    ManualExecutor main;
    FakeWindowSystem windows;
    test::RecordingKeyPoster keys;
    // Empty unless a test adds a bridge.
    PresentationBridges bridges;
    // No bridges: keys only.
    PresentationBridges none;
    std::shared_ptr<DesktopSlideDriver> driver =
        DesktopSlideDriver::create({main, windows, keys, bridges});

    // Launching alone leaves an application behind the one in front, which several tests rely on.
    // The returned value is what targets and activations are compared with.
    RunningApplication inFront(std::optional<std::string> identity,
                               std::optional<std::string> title = std::nullopt) {
        RunningApplication application = windows.launch(std::move(identity), std::move(title));
        windows.bringToFront(application);
        return application;
    }

    // The strokes posted once the activation delay has passed, and none
    // before.
    void expectPostedAfterActivation(const std::vector<Strokes>& expected) {
        // Stops one millisecond short of the delay, then takes the last step, so a post that comes
        // too early fails as surely as a missing one. keys.posts has to be empty on entry; a test
        // that posted before clears it first.
        main.advance(DesktopSlideDriver::activationDelay - 1ms);
        EXPECT_TRUE(keys.posts.empty()) << "posted before the application came to the front";
        main.advance(1ms);
        EXPECT_EQ(keys.posts, expected);
    }
};

TEST_F(DesktopSlideDriverTest, ApplicationInFrontGetsItsKeysAtOnce) {
    struct Case {
        std::optional<std::string> identity;
        std::optional<std::string> title;
        Command command;
        App app;
        std::string name;
        Strokes strokes;
    };
    // The browser rows differ by title: the Spanish name of Google Slides is recognised, while a
    // Google Docs title leaves Chromium as kind other. The Slides row also shows kind and identity
    // working together, as Control-F5 is the browser's own chord.
    const std::vector<Case> cases{
        {keynote, std::nullopt, Command::next, App::keynote, "Keynote", {Key::right}},
        {"libreoffice-impress",
         "deck.odp - LibreOffice Impress",
         Command::startFromBeginning,
         App::impress,
         "LibreOffice Impress",
         {Key::f5}},
        {"LibreOffice 7.4",
         "Presenting: deck",
         Command::previous,
         App::impress,
         "LibreOffice Impress",
         {Key::left}},
        {"Evince", "deck.pdf", Command::next, App::pdf, "Evince", {Key::pageDown}},
        {"Chromium",
         "Plan - Presentaciones de Google - Chromium",
         Command::startFromCurrent,
         App::googleSlides,
         "Google Slides",
         {{Key::f5, Modifiers::control}}},
        {"Chromium",
         "Plan - Google Docs - Chromium",
         Command::next,
         App::other,
         "Chromium",
         {Key::right}},
        {"gedit", std::nullopt, Command::previous, App::other, "gedit", {Key::left}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identity.value_or("(none)") + " " + std::string(caseName(c.command)));
        // New windows, poster and driver for each row, so that a presentation remembered from an
        // earlier row cannot decide the target of this one.
        FakeWindowSystem fresh;
        test::RecordingKeyPoster posted;
        auto freshDriver = DesktopSlideDriver::create({main, fresh, posted, none});
        const RunningApplication front = fresh.launch(c.identity, c.title);
        fresh.bringToFront(front);

        const SlideDriver::Target target = freshDriver->target();
        EXPECT_EQ(caseName(target.app), caseName(c.app));
        EXPECT_EQ(target.running, front);
        EXPECT_EQ(target.name, c.name);
        EXPECT_TRUE(freshDriver->perform(c.command));
        // The clock is not moved in this test, so the strokes must have been posted within
        // perform() itself. The activation delay applies just when another application has to come
        // forward.
        EXPECT_EQ(posted.posts, std::vector<Strokes>{c.strokes});
        EXPECT_TRUE(fresh.activations().empty());
    }
}

// With no application in front the target is the default one. Navigation still succeeds because
// kind other has arrow keys, whereas a start is unsupported there and must return false without
// posting.
TEST_F(DesktopSlideDriverTest, NothingInFrontIsOtherAndNavigationStillGoesToWhateverHasFocus) {
    EXPECT_EQ(driver->target(), SlideDriver::Target{});
    EXPECT_TRUE(driver->perform(Command::next));
    EXPECT_EQ(keys.posts, std::vector<Strokes>{{Key::right}});
    EXPECT_FALSE(driver->perform(Command::startFromCurrent));
    EXPECT_EQ(keys.posts.size(), 1u);
}

TEST_F(DesktopSlideDriverTest, OverrideFindsTheChosenKindBehindTheApplicationInFront) {
    const RunningApplication impress = windows.launch("libreoffice-impress", "deck.odp");
    const RunningApplication evince = windows.launch("Evince", "paper.pdf");
    const RunningApplication editor = inFront("gedit");

    driver->setOverride(App::impress);
    EXPECT_EQ(driver->target(),
              (SlideDriver::Target{App::impress, impress, "LibreOffice Impress"}));
    // Impress is behind, so perform() returns true once the activation is asked for, and the key
    // follows after the delay.
    EXPECT_TRUE(driver->perform(Command::next));
    EXPECT_EQ(windows.activations(), std::vector<RunningApplication>{impress});
    expectPostedAfterActivation({{Key::right}});

    // Now in front: no second activation.
    keys.posts.clear();
    // The fake made Impress the front application when it was activated, so this key is posted
    // without moving the clock.
    EXPECT_TRUE(driver->perform(Command::previous));
    EXPECT_EQ(keys.posts, std::vector<Strokes>{{Key::left}});
    EXPECT_EQ(windows.activations().size(), 1u);

    // The kind in front wins over an earlier one of the same kind.
    windows.bringToFront(evince);
    driver->setOverride(App::pdf);
    EXPECT_EQ(driver->target().running, evince);

    // Not running: the application in front, named as the chosen kind.
    windows.bringToFront(editor);
    // The override changes the kind but not the program: no PowerPoint runs, so the target is the
    // editor with kind powerPoint, and its name "gedit" still comes from its identity.
    driver->setOverride(App::powerPoint);
    EXPECT_EQ(driver->target(), (SlideDriver::Target{App::powerPoint, editor, "gedit"}));
    driver->setOverride(App::other);
    EXPECT_EQ(driver->target(), (SlideDriver::Target{App::other, editor, "gedit"}));

    // The override neither reads titles nor remembers a presentation.
    EXPECT_EQ(windows.titleReads(), 0);
    // Targets chosen by override must leave no trace here. Otherwise a later report of a playing
    // show could pull commands to an application that was merely aimed at.
    EXPECT_EQ(driver->lastPresentation(), std::nullopt);
}

// The title "Inbox" would not be recognised as Google Slides, so without the override this browser
// would be kind other. The chord is still picked by the identity: Control-Shift-F5 for Firefox,
// not the Command chord.
TEST_F(DesktopSlideDriverTest, OverrideForGoogleSlidesTakesAnyBrowserWhateverItsTitle) {
    const RunningApplication firefox = windows.launch("firefox-esr", "Inbox");
    inFront("gedit");
    driver->setOverride(App::googleSlides);
    EXPECT_EQ(driver->target().running, firefox);
    EXPECT_TRUE(driver->perform(Command::startFromBeginning));
    expectPostedAfterActivation({{{Key::f5, {Modifiers::control, Modifiers::shift}}}});
}

TEST_F(DesktopSlideDriverTest, AShowReadAsPlayingKeepsCommandsWhileAnotherIsInFront) {
    for (const char* identity : {keynote, powerPoint, "libreoffice-impress", "LibreOffice 7.4",
                                 "Zathura", "okular", "Evince"}) {
        SCOPED_TRACE(identity);
        FakeWindowSystem fresh;
        test::RecordingKeyPoster posted;
        auto freshDriver = DesktopSlideDriver::create({main, fresh, posted, none});
        const RunningApplication show = fresh.launch(identity);
        fresh.bringToFront(show);
        // target() does more than answer: it also remembers the presentation it found in front.
        // Without this call there would be no last presentation for the playing flag to refer to.
        EXPECT_EQ(freshDriver->target().running, show);
        EXPECT_EQ(freshDriver->lastPresentation(), show);

        const RunningApplication terminal = fresh.launch("XTerm");
        fresh.bringToFront(terminal);
        EXPECT_EQ(freshDriver->target().running, terminal) << "not playing: the terminal";
        // The flag concerns the remembered presentation, not the application in front. It turns
        // the target from the terminal back to the show although the windows have not changed.
        freshDriver->setLastIsPlaying(true);
        const SlideDriver::Target target = freshDriver->target();
        EXPECT_EQ(target.running, show);
        EXPECT_EQ(caseName(target.app), caseName(detectApp(identity, std::nullopt)));

        // The show, not the terminal, gets the keys.
        EXPECT_TRUE(freshDriver->perform(Command::next));
        EXPECT_EQ(fresh.activations(), std::vector<RunningApplication>{show});

        // The activation above put the show in front, so the terminal is brought back first. After
        // the quit the playing flag is still set, yet a show that no longer runs must not be the
        // target.
        fresh.bringToFront(terminal);
        fresh.quit(show);
        EXPECT_EQ(freshDriver->target(), (SlideDriver::Target{App::other, terminal, "XTerm"}));
    }
}

TEST_F(DesktopSlideDriverTest, GoogleSlidesIsNotKeptOnceTheBrowserIsBehind) {
    inFront("Chromium", "Deck - Google Slides");
    (void)driver->target();
    EXPECT_TRUE(driver->lastPresentation().has_value());
    const RunningApplication editor = inFront("gedit");
    // The browser was remembered as a presentation, and the flag says it plays, yet the editor
    // wins. This is the difference from the applications in the test before, which keep the
    // commands from behind.
    driver->setLastIsPlaying(true);
    EXPECT_EQ(driver->target().running, editor);
}

// A start command with kind other in front gets one more try: a search among the running
// applications. LibreOffice is not part of that search, so the start still fails with Impress
// running, and succeeds once PowerPoint is there.
TEST_F(DesktopSlideDriverTest, StartingWithNothingRecognisableInFrontLooksForKeynoteOrPowerPoint) {
    inFront("gedit");
    EXPECT_FALSE(driver->perform(Command::startFromBeginning)) << "nothing to start";
    EXPECT_FALSE(driver->perform(Command::startFromCurrent));
    windows.launch("libreoffice-impress", "deck.odp");  // not looked for
    EXPECT_FALSE(driver->perform(Command::startFromBeginning));

    const RunningApplication show = windows.launch(powerPoint);
    EXPECT_TRUE(driver->perform(Command::startFromBeginning));
    // The application found by the search is remembered too, so a later report that the show plays
    // applies to it.
    EXPECT_EQ(driver->lastPresentation(), show);
    EXPECT_EQ(windows.activations(), std::vector<RunningApplication>{show});
    expectPostedAfterActivation({{{Key::returnKey, {Modifiers::shift, Modifiers::command}}}});
    // The three failed starts left nothing waiting in the executor that could be posted along with
    // the chord.
    EXPECT_EQ(keys.posts.size(), 1u);
}

TEST_F(DesktopSlideDriverTest, GoToSlideGoesThroughRunActionWithTheTargetItWasGiven) {
    const RunningApplication impress = windows.launch("libreoffice-impress", "deck.odp");
    inFront("gedit");
    driver->setOverride(App::impress);
    const SlideDriver::Target target = driver->target();
    // The action is made for target.app and run on that same target, so both come from one look at
    // the windows. No bridge is registered here, so the fallback is typed: 12 becomes 1, 2,
    // Return.
    EXPECT_TRUE(driver->runAction(actionForSlideNumber(12, target.app), target));
    EXPECT_EQ(windows.activations(), std::vector<RunningApplication>{impress});
    expectPostedAfterActivation({{Key::digit(1), Key::digit(2), Key::returnKey}});

    EXPECT_FALSE(driver->runAction(actionForSlideNumber(0, target.app), target));
    // A page number for a PDF is a bridge command with an unsupported fallback. With no bridge for
    // the target nothing is left to do, so the result is false at once.
    EXPECT_FALSE(driver->runAction(actionForSlideNumber(3, App::pdf), target));
    // Moves well past the activation delay so that a stroke wrongly scheduled by the two refused
    // actions would show up in the count.
    main.advance(1s);
    EXPECT_EQ(keys.posts.size(), 1u);
}

TEST_F(DesktopSlideDriverTest, NothingIsPostedOnceTheDriverIsGone) {
    windows.launch("Evince", "deck.pdf");
    inFront("gedit");
    driver->setOverride(App::pdf);
    EXPECT_TRUE(driver->perform(Command::next));
    // Drops the driver while its delayed post is still in the executor. The task outlives the
    // driver, so it must neither keep it alive nor post after it has gone.
    driver.reset();
    main.advance(1s);
    EXPECT_TRUE(keys.posts.empty());

    // Nor a bridge's fallback.
    auto bridge = std::make_shared<test::FakeBridge>(std::vector<std::string>{"Evince"});
    bridges.add(bridge);
    auto second = DesktopSlideDriver::create({main, windows, keys, bridges});
    second->setOverride(App::pdf);
    EXPECT_TRUE(second->perform(Command::next));
    second.reset();
    // The bridge still holds the handler of a driver that no longer exists. Evince is in front
    // since the first half, so a fallback would not even wait for the delay; the handler must do
    // nothing.
    bridge->answerCommand(fail(BridgeError::notReached));
    main.advance(1s);
    EXPECT_TRUE(keys.posts.empty());
}

// ---- bridges ----

class BridgedSlideDriverTest : public DesktopSlideDriverTest {
protected:
    std::shared_ptr<test::FakeBridge> impressBridge =
        std::make_shared<test::FakeBridge>(std::vector<std::string>{"libreoffice-impress"});
    std::shared_ptr<test::FakeBridge> zathuraBridge =
        std::make_shared<test::FakeBridge>(std::vector<std::string>{"Zathura"});

    // Runs after the fixture's driver was created. The bridges still take effect, so the driver
    // looks at the shared collection when a command comes and does not work from an earlier copy.
    void SetUp() override {
        bridges.add(impressBridge);
        bridges.add(zathuraBridge);
    }
};

TEST_F(BridgedSlideDriverTest, APlayingShowTakesItsCommandsThroughItsBridgeWhereverTheFocusIs) {
    const RunningApplication impress = inFront("libreoffice-impress", "deck.odp");
    (void)driver->target();
    inFront("XTerm");
    driver->setLastIsPlaying(true);

    // Returns true as soon as the bridge has taken the command, before it answers. The three
    // commands here are all waiting at once and are answered afterwards.
    EXPECT_TRUE(driver->perform(Command::next));
    EXPECT_TRUE(driver->perform(Command::startFromBeginning));
    const SlideDriver::Target target = driver->target();
    EXPECT_EQ(target.running, impress);
    EXPECT_TRUE(driver->runAction(actionForSlideNumber(7, target.app), target));
    // The start is passed on although the show plays: with a bridge the command itself goes out,
    // and the choice between sending and skipping keys belongs to the fallback. The slide number
    // travels as one value, 7, not as digits.
    EXPECT_EQ(impressBridge->commands,
              (std::vector<BridgeCommand>{{BridgeCommand::Kind::next},
                                          {BridgeCommand::Kind::startFromFirst},
                                          {BridgeCommand::Kind::goTo, 7}}));
    for (int i = 0; i < 3; ++i) {
        impressBridge->answerCommand({});
    }
    // Successful answers must not trigger the fallback, neither at once nor after the activation
    // delay.
    main.advance(1s);
    EXPECT_TRUE(keys.posts.empty()) << "nothing typed into the terminal";
    EXPECT_TRUE(windows.activations().empty()) << "the focus stays where it is";
    EXPECT_TRUE(zathuraBridge->commands.empty());
}

TEST_F(BridgedSlideDriverTest, ABridgeThatFailsGivesWayToKeysAndEachProblemIsLoggedOnce) {
    const RunningApplication impress = windows.launch("libreoffice-impress", "deck.odp");
    inFront("XTerm");
    driver->setOverride(App::impress);

    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(driver->perform(Command::next));
    EXPECT_TRUE(windows.activations().empty()) << "activated only for the fallback";
    // The failure arrives after perform() has returned true. The driver then runs the fallback by
    // the usual path for keys: bring Impress forward, wait for the delay, post.
    impressBridge->answerCommand(fail(BridgeError::notReached));
    EXPECT_EQ(windows.activations(), std::vector<RunningApplication>{impress});
    expectPostedAfterActivation({{Key::right}});

    EXPECT_TRUE(driver->perform(Command::previous));
    // Impress is in front by now, so the fallback is posted while the answer is handled, and no
    // further wait is needed before the posts are compared.
    impressBridge->answerCommand(fail(BridgeError::notReached));
    EXPECT_TRUE(driver->perform(Command::first));
    impressBridge->answerCommand(fail(BridgeError::notAnswering));
    const SlideDriver::Target target = driver->target();
    EXPECT_TRUE(driver->runAction(actionForSlideNumber(12, target.app), target));
    impressBridge->answerCommand(fail(BridgeError::notAnswering));
    // Four failures give two lines: the log is held back per kind of error, not per command. The
    // second notReached and the second notAnswering, which comes from a slide number, are silent
    // but still fall back to keys.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "varelo[slides] info: impress command through the bridge failed: not reached\n"
              "varelo[slides] info: impress command through the bridge failed: not answering\n");
    EXPECT_EQ(keys.posts, (std::vector<Strokes>{{Key::right},
                                                {Key::left},
                                                {Key::home},
                                                {Key::digit(1), Key::digit(2), Key::returnKey}}));
}

TEST_F(BridgedSlideDriverTest, AnApplicationWithoutABridgeGetsKeysAndAPageWithoutOneIsUnsupported) {
    const RunningApplication evince = inFront("Evince", "deck.pdf");
    EXPECT_TRUE(driver->perform(Command::next));
    EXPECT_EQ(keys.posts, std::vector<Strokes>{{Key::pageDown}});
    const SlideDriver::Target target = driver->target();
    EXPECT_EQ(target.running, evince);
    EXPECT_FALSE(driver->runAction(actionForSlideNumber(3, target.app), target))
        << "Evince has no key to go to a page";

    // Zathura's bridge goes to a page; when it fails there is nothing to type.
    const SlideDriver::Target viewer{App::pdf, inFront("Zathura", "deck.pdf"), "Zathura"};
    // True although nothing will come of it: a bridge that handles the application accepts the
    // command, and the result does not wait for its answer. Evince above gets false because no
    // bridge takes its page number.
    EXPECT_TRUE(driver->runAction(actionForSlideNumber(3, viewer.app), viewer));
    zathuraBridge->answerCommand(fail(BridgeError::refused));
    EXPECT_EQ(zathuraBridge->commands,
              (std::vector<BridgeCommand>{{BridgeCommand::Kind::goTo, 3}}));
    // Still the single Page Down sent to Evince. The refused page number has no fallback strokes,
    // so the failure ends there.
    EXPECT_EQ(keys.posts.size(), 1u);
}

TEST_F(BridgedSlideDriverTest, ZathurasShowIsNeitherSwitchedOffByAStartNorStartedByAnEnd) {
    // Without its bridge: keys only.
    auto keysOnly = DesktopSlideDriver::create({main, windows, keys, none});
    inFront("Zathura", "deck.pdf");
    keysOnly->setLastIsPlaying(true);
    // True with nothing posted: the show is already in the state a start asks for, and that counts
    // as carried out.
    EXPECT_TRUE(keysOnly->perform(Command::startFromCurrent));
    EXPECT_TRUE(keysOnly->perform(Command::startFromBeginning));
    EXPECT_TRUE(keys.posts.empty()) << "F5 would end the show";
    EXPECT_TRUE(keysOnly->perform(Command::end));
    EXPECT_EQ(keys.posts, std::vector<Strokes>{{Key::f5}}) << "Escape does not leave it";

    keys.posts.clear();
    keysOnly->setLastIsPlaying(false);
    EXPECT_TRUE(keysOnly->perform(Command::end));
    EXPECT_TRUE(keys.posts.empty()) << "F5 would start a show";
    EXPECT_TRUE(keysOnly->perform(Command::startFromCurrent));
    EXPECT_EQ(keys.posts, std::vector<Strokes>{{Key::f5}});

    // With its bridge, which cannot start or end a show: the same keys as
    // the fallback.
    keys.posts.clear();
    // The playing flag belongs to a driver, so it is set again on this one; the other driver's
    // flag has no effect here.
    driver->setLastIsPlaying(true);
    EXPECT_TRUE(driver->perform(Command::startFromCurrent));
    EXPECT_TRUE(driver->perform(Command::end));
    // The fake answers its oldest waiting command first, so this refuses the start and the next
    // line the end. The start's fallback is to do nothing and the end's is F5, which leaves
    // exactly one stroke.
    zathuraBridge->answerCommand(fail(BridgeError::refused));
    zathuraBridge->answerCommand(fail(BridgeError::refused));
    EXPECT_EQ(zathuraBridge->commands,
              (std::vector<BridgeCommand>{{BridgeCommand::Kind::startFromCurrent},
                                          {BridgeCommand::Kind::end}}));
    main.advance(1s);
    EXPECT_EQ(keys.posts, std::vector<Strokes>{{Key::f5}});
}

// ---- a desktop that shows no windows ----

// Keys go to whatever has the focus there. What they are meant for: a
// presentation a bridge reaches by itself, else the phone's choice, else the
// kind last driven; a show is never started, nor a slide number typed, for
// a kind only remembered.
TEST(UnseeingSlideDriverTest, TheTargetIsWhatABridgeReachesElseTheChoiceElseTheLastDriven) {
    const RunningApplication reachedImpress{"libreoffice-impress", "LibreOffice Impress",
                                            std::nullopt, 0};
    // One situation and its outcome. The fields up to drivenBefore set the scene, command is what
    // is sent, and the rest is expected: the return value, the target's kind, and what reached the
    // bridge or the keys. No row uses both of the last two.
    struct Case {
        std::string what;
        bool impressReached;
        std::optional<App> chosen;
        // Driven before, through the phone's choice of that kind since
        // withdrawn.
        std::optional<App> drivenBefore;
        Command command;
        bool carriedOut;
        App app;
        std::vector<BridgeCommand> bridged;
        std::vector<Strokes> typed;
    };
    // Priority shows where the sources disagree. With Impress reached and PDF driven before, the
    // bridge wins; with Impress reached and PDF chosen, the choice wins and Page Down is typed. A
    // choice allows a start by keys: Impress gets Shift-F5. The same kind merely remembered
    // refuses the start, though a remembered PDF viewer still gets Page Down for next.
    const std::vector<Case> cases{
        {"a show through its bridge",
         true,
         std::nullopt,
         std::nullopt,
         Command::next,
         true,
         App::impress,
         {{BridgeCommand::Kind::next}},
         {}},
        {"started through its bridge",
         true,
         std::nullopt,
         App::pdf,
         Command::startFromBeginning,
         true,
         App::impress,
         {{BridgeCommand::Kind::startFromFirst}},
         {}},
        {"the bridge's kind, chosen",
         true,
         App::impress,
         std::nullopt,
         Command::previous,
         true,
         App::impress,
         {{BridgeCommand::Kind::previous}},
         {}},
        {"another kind chosen",
         true,
         App::pdf,
         std::nullopt,
         Command::next,
         true,
         App::pdf,
         {},
         {{Key::pageDown}}},
        {"the chosen kind, started",
         false,
         App::impress,
         std::nullopt,
         Command::startFromCurrent,
         true,
         App::impress,
         {},
         {{{Key::f5, Modifiers::shift}}}},
        {"the last driven kind",
         false,
         std::nullopt,
         App::pdf,
         Command::next,
         true,
         App::pdf,
         {},
         {{Key::pageDown}}},
        {"the last driven kind, not started blind",
         false,
         std::nullopt,
         App::impress,
         Command::startFromBeginning,
         false,
         App::impress,
         {},
         {}},
        {"nothing known: keys to the focus",
         false,
         std::nullopt,
         std::nullopt,
         Command::next,
         true,
         App::other,
         {},
         {{Key::right}}},
        {"nothing known: no show started",
         false,
         std::nullopt,
         std::nullopt,
         Command::startFromCurrent,
         false,
         App::other,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualExecutor main;
        NoWindowSystem windows;
        test::RecordingKeyPoster keys;
        auto bridge =
            std::make_shared<test::FakeBridge>(std::vector<std::string>{"libreoffice-impress"});
        // The bridge succeeds at once, so strokes in keys.posts cannot come from a failed
        // command's fallback.
        bridge->commandAnswer = Result<void, BridgeError>();
        PresentationBridges bridges;
        bridges.add(bridge);
        auto driver = DesktopSlideDriver::create({main, windows, keys, bridges});
        // Choosing a kind is not enough to have it remembered for these rows; a command is driven
        // with it as well. The choice is then withdrawn and the strokes cleared, so the memory is
        // what remains. ASSERT stops the test if that first command fails, since the row would
        // then test nothing.
        if (c.drivenBefore) {
            driver->setOverride(c.drivenBefore);
            ASSERT_TRUE(driver->perform(Command::first));
            driver->setOverride(std::nullopt);
            keys.posts.clear();
        }
        // Set after the earlier drive, so that drive sees no reachable bridge and bridge->commands
        // holds just what the row's own command sent.
        if (c.impressReached) {
            bridge->reachable = reachedImpress;
        }
        driver->setOverride(c.chosen);

        const SlideDriver::Target target = driver->target();
        EXPECT_EQ(caseName(target.app), caseName(c.app));
        // Without windows a running application is known just when the bridge supplies it, so the
        // target has one in exactly the rows that expect a bridge command. With another kind
        // chosen it has none, even though Impress is reachable.
        EXPECT_EQ(target.running.has_value(), !c.bridged.empty());
        EXPECT_EQ(driver->perform(c.command), c.carriedOut);
        EXPECT_EQ(bridge->commands, c.bridged);
        EXPECT_EQ(keys.posts, c.typed) << "at once: nothing to bring forward";
        // Nothing may follow later either: a post delayed as if for an activation would change the
        // list here.
        main.advance(1s);
        EXPECT_EQ(keys.posts, c.typed);
    }
}

TEST(UnseeingSlideDriverTest, ASlideNumberIsTypedOnlyForAKindKnownNow) {
    ManualExecutor main;
    NoWindowSystem windows;
    test::RecordingKeyPoster keys;
    PresentationBridges none;
    auto driver = DesktopSlideDriver::create({main, windows, keys, none});
    driver->setOverride(App::impress);
    SlideDriver::Target target = driver->target();
    // The choice is in force, so the kind counts as known and 4 followed by Return is typed at
    // once.
    EXPECT_TRUE(driver->runAction(actionForSlideNumber(4, target.app), target));
    EXPECT_EQ(keys.posts, (std::vector<Strokes>{{Key::digit(4), Key::returnKey}}));

    driver->setOverride(std::nullopt);
    target = driver->target();
    EXPECT_EQ(caseName(target.app), caseName(App::impress)) << "remembered";
    // The kind is the same as before but now comes from memory. Digits and Return could land in
    // whatever has the focus, so they are refused, while the arrow key on the next line is still
    // sent.
    EXPECT_FALSE(driver->runAction(actionForSlideNumber(5, target.app), target));
    EXPECT_TRUE(driver->perform(Command::next));
    EXPECT_EQ(keys.posts.size(), 2u);
    EXPECT_EQ(keys.posts.back(), Strokes{Key::right});
}

TEST(PresentationBridges, TheFirstBridgeThatHandlesTheTargetsApplication) {
    PresentationBridges bridges;
    const SlideDriver::Target zathura{App::pdf, RunningApplication{"Zathura", "Zathura", 7, 1},
                                      "Zathura"};
    // An empty collection answers with null, which callers have to expect.
    EXPECT_EQ(bridges.bridgeFor(zathura), nullptr);
    auto first = std::make_shared<test::FakeBridge>(std::vector<std::string>{"Zathura"});
    auto second = std::make_shared<test::FakeBridge>(std::vector<std::string>{"Zathura", "okular"});
    bridges.add(first);
    bridges.add(second);
    // Both bridges handle Zathura, so the order of add() decides. Okular below is handled by the
    // second alone and gets that one.
    EXPECT_EQ(bridges.bridgeFor(zathura), first);
    EXPECT_EQ(bridges.bridgeFor({App::pdf, RunningApplication{"okular", {}, {}, 2}, {}}), second);
    EXPECT_EQ(bridges.bridgeFor({App::pdf, RunningApplication{"Evince", {}, {}, 3}, {}}), nullptr);
    // A name that matches is not enough: the match is made on the running application's identity,
    // so a target without one has no bridge.
    EXPECT_EQ(bridges.bridgeFor({App::pdf, std::nullopt, "Zathura"}), nullptr)
        << "no running application";

    // Every bridge's changes reach the one handler, set before or after.
    int changes = 0;
    // Set after the first two bridges were added and before the third. The collection therefore
    // has to pass the handler to those it already holds and keep it for later ones. The third
    // handles no application at all, yet its change still counts, which makes three.
    bridges.setOnChanged([&] { ++changes; });
    first->pushChange();
    auto third = std::make_shared<test::FakeBridge>(std::vector<std::string>{});
    bridges.add(third);
    third->pushChange();
    second->pushChange();
    EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace varelo
