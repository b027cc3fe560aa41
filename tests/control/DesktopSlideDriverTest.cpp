// The slide driver's choice of target and its delivery, over a fake window
// system, a recording key poster and scripted script runs, on a manual
// clock.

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

class DesktopSlideDriverTest : public ::testing::Test {
protected:
    ManualExecutor main;
    ManualExecutor scripts;
    FakeWindowSystem windows;
    test::RecordingKeyPoster keys;
    std::shared_ptr<test::FakeScriptRunner> runner = std::make_shared<test::FakeScriptRunner>();
    std::shared_ptr<DesktopSlideDriver> driver =
        DesktopSlideDriver::create({main, scripts, windows, keys, runner});

    RunningApplication inFront(std::optional<std::string> identity,
                               std::optional<std::string> title = std::nullopt) {
        RunningApplication application = windows.launch(std::move(identity), std::move(title));
        windows.bringToFront(application);
        return application;
    }

    // The strokes posted once the activation delay has passed, and none
    // before.
    void expectPostedAfterActivation(const std::vector<Strokes>& expected) {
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
        Strokes strokes;
    };
    const std::vector<Case> cases{
        {keynote, std::nullopt, Command::next, App::keynote, {Key::right}},
        {"libreoffice-impress",
         "deck.odp - LibreOffice Impress",
         Command::startFromBeginning,
         App::impress,
         {Key::f5}},
        {"LibreOffice 7.4", "Presenting: deck", Command::previous, App::impress, {Key::left}},
        {"Evince", "deck.pdf", Command::next, App::pdf, {Key::pageDown}},
        {"Chromium",
         "Plan - Presentaciones de Google - Chromium",
         Command::startFromCurrent,
         App::googleSlides,
         {{Key::f5, Modifiers::control}}},
        {"Chromium", "Plan - Google Docs - Chromium", Command::next, App::other, {Key::right}},
        {"gedit", std::nullopt, Command::previous, App::other, {Key::left}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identity.value_or("(none)") + " " + std::string(caseName(c.command)));
        FakeWindowSystem fresh;
        test::RecordingKeyPoster posted;
        auto freshDriver = DesktopSlideDriver::create({main, scripts, fresh, posted, runner});
        const RunningApplication front = fresh.launch(c.identity, c.title);
        fresh.bringToFront(front);

        const SlideDriver::Target target = freshDriver->target();
        EXPECT_EQ(caseName(target.app), caseName(c.app));
        EXPECT_EQ(target.running, front);
        EXPECT_EQ(target.name, front.localizedName);
        EXPECT_TRUE(freshDriver->perform(c.command));
        EXPECT_EQ(posted.posts, std::vector<Strokes>{c.strokes});
        EXPECT_TRUE(fresh.activations().empty());
    }
}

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
              (SlideDriver::Target{App::impress, impress, impress.localizedName}));
    EXPECT_TRUE(driver->perform(Command::next));
    EXPECT_EQ(windows.activations(), std::vector<RunningApplication>{impress});
    expectPostedAfterActivation({{Key::right}});

    // Now in front: no second activation.
    keys.posts.clear();
    EXPECT_TRUE(driver->perform(Command::previous));
    EXPECT_EQ(keys.posts, std::vector<Strokes>{{Key::left}});
    EXPECT_EQ(windows.activations().size(), 1u);

    // The kind in front wins over an earlier one of the same kind.
    windows.bringToFront(evince);
    driver->setOverride(App::pdf);
    EXPECT_EQ(driver->target().running, evince);

    // Not running: the application in front, named as the chosen kind.
    windows.bringToFront(editor);
    driver->setOverride(App::powerPoint);
    EXPECT_EQ(driver->target(), (SlideDriver::Target{App::powerPoint, editor, "gedit"}));
    driver->setOverride(App::other);
    EXPECT_EQ(driver->target(), (SlideDriver::Target{App::other, editor, "gedit"}));

    // The override neither reads titles nor remembers a presentation.
    EXPECT_EQ(windows.titleReads(), 0);
    EXPECT_EQ(driver->lastPresentation(), std::nullopt);
}

TEST_F(DesktopSlideDriverTest, OverrideForGoogleSlidesTakesAnyBrowserWhateverItsTitle) {
    const RunningApplication firefox = windows.launch("firefox-esr", "Inbox");
    inFront("gedit");
    driver->setOverride(App::googleSlides);
    EXPECT_EQ(driver->target().running, firefox);
    EXPECT_TRUE(driver->perform(Command::startFromBeginning));
    expectPostedAfterActivation({{{Key::f5, {Modifiers::control, Modifiers::shift}}}});
}

TEST_F(DesktopSlideDriverTest, PlayingKeynoteOrPowerPointShowKeepsCommandsWhileAnotherIsInFront) {
    for (const char* identity : {keynote, powerPoint}) {
        SCOPED_TRACE(identity);
        FakeWindowSystem fresh;
        test::RecordingKeyPoster posted;
        auto freshDriver = DesktopSlideDriver::create({main, scripts, fresh, posted, runner});
        const RunningApplication show = fresh.launch(identity);
        fresh.bringToFront(show);
        EXPECT_EQ(freshDriver->target().running, show);
        EXPECT_EQ(freshDriver->lastPresentation(), show);

        const RunningApplication editor = fresh.launch("gedit");
        fresh.bringToFront(editor);
        EXPECT_EQ(freshDriver->target().running, editor) << "not playing: the editor";
        freshDriver->setLastIsPlaying(true);
        const SlideDriver::Target target = freshDriver->target();
        EXPECT_EQ(target.running, show);
        EXPECT_EQ(caseName(target.app), caseName(detectApp(identity, std::nullopt)));

        fresh.quit(show);
        EXPECT_EQ(freshDriver->target(), (SlideDriver::Target{App::other, editor, "gedit"}));
    }
}

TEST_F(DesktopSlideDriverTest, RememberedImpressPdfOrBrowserDoesNotKeepCommands) {
    for (const auto& [identity, title] :
         std::vector<std::pair<std::string, std::string>>{{"libreoffice-impress", "deck.odp"},
                                                          {"Evince", "deck.pdf"},
                                                          {"Chromium", "Deck - Google Slides"}}) {
        SCOPED_TRACE(identity);
        FakeWindowSystem fresh;
        test::RecordingKeyPoster posted;
        auto freshDriver = DesktopSlideDriver::create({main, scripts, fresh, posted, runner});
        fresh.bringToFront(fresh.launch(identity, title));
        (void)freshDriver->target();
        EXPECT_TRUE(freshDriver->lastPresentation().has_value());
        const RunningApplication editor = fresh.launch("gedit");
        fresh.bringToFront(editor);
        freshDriver->setLastIsPlaying(true);
        EXPECT_EQ(freshDriver->target().running, editor);
    }
}

TEST_F(DesktopSlideDriverTest, StartingWithNothingRecognisableInFrontLooksForKeynoteOrPowerPoint) {
    inFront("gedit");
    EXPECT_FALSE(driver->perform(Command::startFromBeginning)) << "nothing to start";
    EXPECT_FALSE(driver->perform(Command::startFromCurrent));
    windows.launch("libreoffice-impress", "deck.odp");  // not looked for
    EXPECT_FALSE(driver->perform(Command::startFromBeginning));

    const RunningApplication show = windows.launch(powerPoint);
    EXPECT_TRUE(driver->perform(Command::startFromBeginning));
    EXPECT_EQ(driver->lastPresentation(), show);
    EXPECT_EQ(windows.activations(), std::vector<RunningApplication>{show});
    expectPostedAfterActivation({{{Key::returnKey, {Modifiers::shift, Modifiers::command}}}});
    EXPECT_TRUE(keys.posts.size() == 1 && scripts.queued() == 0);
}

TEST_F(DesktopSlideDriverTest, KeynoteStartScriptFallsBackToItsKeysOnlyWhenItFails) {
    inFront(keynote);
    const Strokes fallback{{Key::letter(U'p'), {Modifiers::option, Modifiers::command}}};

    runner->outcomes = {test::failure(-1743, "Not authorized to send Apple events")};
    EXPECT_TRUE(driver->perform(Command::startFromBeginning));
    EXPECT_TRUE(keys.posts.empty()) << "the script runs on its own executor";
    ASSERT_EQ(runner->compiled.size(), 0u);
    scripts.runPending();
    ASSERT_EQ(runner->compiled.size(), 1u);
    EXPECT_NE(runner->compiled[0].find("tell application id \"com.apple.iWork.Keynote\""),
              std::string::npos);
    EXPECT_TRUE(keys.posts.empty()) << "the fallback is posted on the main executor";
    main.runPending();
    EXPECT_EQ(keys.posts, std::vector<Strokes>{fallback});

    keys.posts.clear();
    runner->outcomes = {test::answer("")};
    EXPECT_TRUE(driver->perform(Command::startFromBeginning));
    scripts.runPending();
    main.runPending();
    EXPECT_TRUE(keys.posts.empty()) << "the script worked";

    runner->compiles = false;
    EXPECT_TRUE(driver->perform(Command::startFromBeginning));
    scripts.runPending();
    main.runPending();
    EXPECT_TRUE(keys.posts.empty()) << "a script that does not compile is dropped";
}

TEST_F(DesktopSlideDriverTest, GoToSlideGoesThroughRunActionWithTheTargetItWasGiven) {
    const RunningApplication impress = windows.launch("libreoffice-impress", "deck.odp");
    inFront("gedit");
    driver->setOverride(App::impress);
    const SlideDriver::Target target = driver->target();
    EXPECT_TRUE(driver->runAction(actionForSlideNumber(12, target.app), target));
    EXPECT_EQ(windows.activations(), std::vector<RunningApplication>{impress});
    expectPostedAfterActivation({{Key::digit(1), Key::digit(2), Key::returnKey}});

    EXPECT_FALSE(driver->runAction(actionForSlideNumber(0, target.app), target));
    EXPECT_FALSE(driver->runAction(actionForSlideNumber(3, App::pdf), target));
    main.advance(1s);
    EXPECT_EQ(keys.posts.size(), 1u);
}

TEST_F(DesktopSlideDriverTest, NothingIsPostedOnceTheDriverIsGone) {
    windows.launch("Evince", "deck.pdf");
    inFront("gedit");
    driver->setOverride(App::pdf);
    EXPECT_TRUE(driver->perform(Command::next));
    driver.reset();
    main.advance(1s);
    EXPECT_TRUE(keys.posts.empty());

    // Nor a script's fallback.
    auto second = DesktopSlideDriver::create({main, scripts, windows, keys, runner});
    second->setOverride(App::keynote);
    runner->outcomes = {test::failure(std::nullopt, std::nullopt)};
    EXPECT_TRUE(second->perform(Command::startFromBeginning));
    scripts.runPending();
    second.reset();
    main.runPending();
    EXPECT_TRUE(keys.posts.empty());
}

}  // namespace
}  // namespace varelo
