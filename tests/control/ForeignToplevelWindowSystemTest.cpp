// The foreign-toplevel window system against headless sway (tests/env/
// with-sway, no XWayland): foot terminals with app_ids of the test's own,
// and the real Zathura, running natively. The compositor's events are
// dispatched by the test, until what it waits for shows or a deadline
// passes.

#include <gtest/gtest.h>
#include <wayland-client.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "control/BridgeAnswers.h"
#include "control/Printers.h"
#include "control/SwayToplevels.h"
#include "varelo/control/AppDetection.h"
#include "varelo/control/ApplicationName.h"
#include "varelo/control/ForeignToplevelWindowSystem.h"
#include "varelo/control/PdfViewerBridge.h"
#include "varelo/testing/AppsTesting.h"

namespace varelo {
namespace {

using namespace std::chrono_literals;
using test::StartedProgram;

using ForeignToplevelWindowSystemTest = test::SwayToplevels;

TEST_F(ForeignToplevelWindowSystemTest, FrontIsTheActivatedToplevelAndActivationMovesIt) {
    auto alpha = foot("varelo-alpha", "alpha");
    ASSERT_TRUE(dispatchUntil([&] { return inFront("varelo-alpha"); }))
        << "sway activates a new window";
    auto beta = foot("varelo-beta", "beta");
    ASSERT_TRUE(dispatchUntil([&] { return inFront("varelo-beta"); }));

    EXPECT_EQ(identities(), (std::vector<std::string>{"varelo-alpha", "varelo-beta"}));
    const auto first = running("varelo-alpha");
    const auto front = windows->frontmostApplication();
    ASSERT_TRUE(first && front);
    EXPECT_EQ(*front, (RunningApplication{"varelo-beta", "varelo-beta", std::nullopt, 2}));
    EXPECT_TRUE(windows->isActive(*front));
    EXPECT_FALSE(windows->isActive(*first));
    EXPECT_EQ(windows->focusedWindowTitle(*first), "alpha");
    EXPECT_EQ(windows->focusedWindowTitle(*front), "beta");

    windows->activate(*first);
    ASSERT_TRUE(dispatchUntil([&] { return inFront("varelo-alpha"); }))
        << "the activation did not reach sway";
    EXPECT_TRUE(windows->isActive(*first));
    EXPECT_FALSE(windows->isActive(*front));
    // The order is that of the first sighting, whatever is in front.
    EXPECT_EQ(identities(), (std::vector<std::string>{"varelo-alpha", "varelo-beta"}));

    // A program that quits is gone.
    beta->stop();
    ASSERT_TRUE(dispatchUntil([&] { return windows->isTerminated(*front); }));
    EXPECT_EQ(identities(), (std::vector<std::string>{"varelo-alpha"}));
    EXPECT_EQ(windows->focusedWindowTitle(*front), std::nullopt);
    EXPECT_FALSE(windows->isTerminated(*first));
}

// Impress's editing window and its slideshow share one app_id, as do two
// windows here: one application, standing by its activated window, else the
// one activated last.
TEST_F(ForeignToplevelWindowSystemTest, ToplevelsSharingAnAppIdAreOneApplication) {
    auto editor = foot("varelo-deck", "deck - editor");
    ASSERT_TRUE(dispatchUntil([&] { return inFront("varelo-deck"); }));
    auto other = foot("varelo-other", "other");
    ASSERT_TRUE(dispatchUntil([&] { return inFront("varelo-other"); }));
    auto show = foot("varelo-deck", "deck - show");
    ASSERT_TRUE(dispatchUntil([&] {
        const auto front = windows->frontmostApplication();
        return front && windows->focusedWindowTitle(*front) == "deck - show";
    }));

    EXPECT_EQ(identities(), (std::vector<std::string>{"varelo-deck", "varelo-other"}));
    const auto deck = running("varelo-deck");
    ASSERT_TRUE(deck);
    EXPECT_EQ(windows->focusedWindowTitle(*deck), "deck - show");

    // Another in front: the deck still stands by its show, activated last,
    // and activating the deck brings the show back.
    windows->activate(*running("varelo-other"));
    ASSERT_TRUE(dispatchUntil([&] { return inFront("varelo-other"); }));
    const auto background = running("varelo-deck");
    ASSERT_TRUE(background);
    EXPECT_EQ(background->window, deck->window);
    EXPECT_FALSE(windows->isActive(*background));
    windows->activate(*background);
    ASSERT_TRUE(dispatchUntil([&] { return windows->isActive(*background); }));
    EXPECT_EQ(windows->frontmostApplication()->window, deck->window);

    // Running while any of its windows is.
    show->stop();
    ASSERT_TRUE(dispatchUntil([&] { return running("varelo-deck")->window != deck->window; }));
    EXPECT_FALSE(windows->isTerminated(*deck));
    EXPECT_EQ(windows->focusedWindowTitle(*running("varelo-deck")), "deck - editor");
    editor->stop();
    ASSERT_TRUE(dispatchUntil([&] { return windows->isTerminated(*deck); }));
    EXPECT_EQ(identities(), (std::vector<std::string>{"varelo-other"}));
}

TEST_F(ForeignToplevelWindowSystemTest, FullScreenIsTheCompositorsFullScreenState) {
    auto document = foot("varelo-viewer", "deck.pdf");
    auto bystander = foot("varelo-bystander", "notes");
    ASSERT_TRUE(
        dispatchUntil([&] { return running("varelo-viewer") && running("varelo-bystander"); }));
    const auto viewer = *running("varelo-viewer");
    EXPECT_FALSE(windows->isFullScreen(viewer));

    ASSERT_EQ(sway("[app_id=\"varelo-viewer\"] fullscreen enable"), 0);
    ASSERT_TRUE(dispatchUntil([&] { return windows->isFullScreen(viewer); }));
    EXPECT_FALSE(windows->isFullScreen(*running("varelo-bystander")));

    ASSERT_EQ(sway("[app_id=\"varelo-viewer\"] fullscreen disable"), 0);
    EXPECT_TRUE(dispatchUntil([&] { return !windows->isFullScreen(viewer); }));
}

TEST_F(ForeignToplevelWindowSystemTest, OnceTheCompositorEndedTheConnectionNothingRuns) {
    auto terminal = foot("varelo-alone", "alone");
    ASSERT_TRUE(dispatchUntil([&] { return inFront("varelo-alone"); }));
    const auto alone = *windows->frontmostApplication();

    // Binding a global that does not exist is a protocol error: the
    // compositor ends the connection.
    auto* bogus = static_cast<wl_seat*>(
        connection->bind(WaylandGlobal{0xfffffff, "wl_seat", 1}, wl_seat_interface, 1));
    EXPECT_FALSE(connection->roundtrip());
    wl_seat_destroy(bogus);
    ASSERT_TRUE(connection->lost());

    EXPECT_EQ(windows->frontmostApplication(), std::nullopt);
    EXPECT_TRUE(windows->runningApplications().empty());
    EXPECT_TRUE(windows->isTerminated(alone));
    EXPECT_FALSE(windows->isActive(alone));
    EXPECT_FALSE(windows->isFullScreen(alone));
    EXPECT_EQ(windows->focusedWindowTitle(alone), std::nullopt);
    windows->activate(alone);
}

// Zathura natively on Wayland: its app_id is what the detection tables know
// it by, its title the document's path as given, and the PDF viewers'
// bridge finds it on the bus without a process id.
TEST_F(ForeignToplevelWindowSystemTest, RealZathuraIsAPdfViewerByItsAppIdAndReachedOnTheBus) {
    const std::string deck = std::string(std::getenv("HOME")) + "/deck.pdf";
    std::filesystem::copy_file(VARELO_TEST_DATA "/deck.pdf", deck,
                               std::filesystem::copy_options::overwrite_existing);
    StartedProgram zathura({"/usr/bin/zathura", deck});
    // Its window maps titled "org.pwmt.zathura", and takes the document's
    // path once that is open.
    std::optional<RunningApplication> application;
    ASSERT_TRUE(dispatchUntil(
        [&] {
            application = running("org.pwmt.zathura");
            return application && windows->focusedWindowTitle(*application) == deck;
        },
        30s))
        << "Zathura showed no window titled " << deck;
    EXPECT_EQ(detectApp(application->bundleIdentifier, deck), PresentationApp::pdf);
    EXPECT_EQ(applicationName(PresentationApp::pdf, *application), "Zathura");

    auto bridge = PdfViewerBridge::create({main, *windows});
    std::string reading;
    EXPECT_TRUE(dispatchUntil([&] {
        reading = test::describe(test::readOnce(*bridge, main, *application));
        return reading == "slide 1 of 5, not playing, deck.pdf";
    })) << reading;
    EXPECT_EQ(test::describe(test::performOnce(*bridge, main, *application,
                                               {test::BridgeCommand::Kind::goTo, 3})),
              "done");
    ASSERT_EQ(sway("[app_id=\"org.pwmt.zathura\"] fullscreen enable"), 0);
    ASSERT_TRUE(dispatchUntil([&] { return windows->isFullScreen(*application); }));
    EXPECT_EQ(test::describe(test::readOnce(*bridge, main, *application)),
              "slide 3 of 5, playing, deck.pdf");

    zathura.stop();
    EXPECT_TRUE(dispatchUntil([&] { return windows->isTerminated(*application); }));
}

}  // namespace
}  // namespace varelo
