// The PDF viewers' bridge against the real Zathura and Okular on the desktop
// of tests/env/with-x11, each showing a copy of the five-page
// tests/data/deck.pdf: pages read and turned over the bus, a page turned at
// the viewer's keyboard seen by the next reading, and the presentation seen
// (and for Okular started and ended) through the bridge. Each viewer starts
// once, in one case of its own. The figures printed are for the notes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control/BridgeAnswers.h"
#include "varelo/base/ManualExecutor.h"
#include "varelo/control/EwmhWindowSystem.h"
#include "varelo/control/PdfViewerBridge.h"
#include "varelo/testing/AppsTesting.h"

namespace varelo {
namespace {

using namespace std::chrono_literals;
using test::BridgeCommand;
using test::describe;
using test::TestWindows;
using Kind = BridgeCommand::Kind;
using Milliseconds = std::chrono::duration<double, std::milli>;

class PdfViewerAppsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::getenv("VARELO_X11") != nullptr)
            << "these tests need the desktop of tests/env/with-x11 (ctest starts it)";
        // On a busy machine xdotool can hold a key past the repeat delay,
        // and a repeated F5 toggles a presentation off again.
        ASSERT_EQ(std::system("xset r off"), 0) << "xset could not turn key repeat off";
    }

    // A copy of a test file in the run's own home.
    static std::string copied(const std::string& name) {
        const std::string to = std::string(std::getenv("HOME")) + "/" + name;
        std::filesystem::copy_file(VARELO_TEST_DATA "/" + name, to,
                                   std::filesystem::copy_options::overwrite_existing);
        return to;
    }

    // The application of the process once it has a window.
    std::optional<RunningApplication> applicationOf(pid_t pid) {
        std::optional<RunningApplication> found;
        TestWindows::waitUntil(
            [&] {
                for (const RunningApplication& application : windows.runningApplications()) {
                    if (application.processIdentifier == pid) {
                        found = application;
                    }
                }
                return found.has_value();
            },
            30s);
        return found;
    }

    std::string read() { return describe(test::readOnce(*bridge, main, viewer)); }

    // Whether the reading became `wanted` within the limit; the last one is
    // kept for the message.
    bool readingBecomes(const std::string& wanted, std::chrono::milliseconds limit = 5s) {
        return TestWindows::waitUntil([&] { return (last = read()) == wanted; }, limit);
    }

    std::string perform(BridgeCommand command) {
        return describe(test::performOnce(*bridge, main, viewer, command));
    }

    // A key typed at the viewer, with its window in front; the time until
    // a reading shows `wanted`.
    std::optional<Milliseconds> keyTurns(const std::string& key, const std::string& wanted) {
        // As it stands now: a presentation's window stands for it.
        const auto now = applicationOf(*viewer.processIdentifier);
        if (!now) {
            return std::nullopt;
        }
        windows.activate(*now);
        if (!TestWindows::waitUntil([&] { return windows.isActive(*now); })) {
            return std::nullopt;
        }
        const auto typed = Clock::now();
        if (std::system(("xdotool key " + key).c_str()) != 0) {
            return std::nullopt;
        }
        if (!readingBecomes(wanted)) {
            return std::nullopt;
        }
        return Milliseconds(Clock::now() - typed);
    }

    // The median time of one reading, and its worst: from the call to the
    // answer on the main executor, which is run every 0.1 ms meanwhile.
    std::pair<Milliseconds, Milliseconds> readingCost(int times = 41) {
        std::vector<Milliseconds> costs;
        for (int i = 0; i < times; ++i) {
            std::optional<test::ReadingAnswer> answer;
            const auto started = Clock::now();
            bridge->read(viewer,
                         [&](test::ReadingAnswer given) { answer.emplace(std::move(given)); });
            while (!answer && Clock::now() - started < 5s) {
                std::this_thread::sleep_for(100us);
                main.runPending();
            }
            costs.emplace_back(Clock::now() - started);
            EXPECT_TRUE(answer && answer->ok()) << describe(answer);
        }
        std::sort(costs.begin(), costs.end());
        return {costs[costs.size() / 2], costs.back()};
    }

    void note(const std::string& what, Milliseconds value) {
        std::printf("[  figure  ] %s: %.2f ms\n", what.c_str(), value.count());
        RecordProperty(what, std::to_string(value.count()));
    }

    ManualExecutor main;
    EwmhWindowSystem windows;
    // A viewer that has just started, on a busy test machine, can take
    // longer than a user's bridge waits; the behaviour is tested here, not
    // the time.
    std::shared_ptr<PdfViewerBridge> bridge = PdfViewerBridge::create({main, windows, 3s});
    RunningApplication viewer;
    std::string last;
};

TEST_F(PdfViewerAppsTest, ZathuraPagesAreReadAndTurnedOverTheBus) {
    test::StartedProgram zathura({"/usr/bin/zathura", copied("deck.pdf")});
    ASSERT_TRUE(zathura.started());
    const auto application = applicationOf(zathura.pid());
    ASSERT_TRUE(application) << "no Zathura window";
    viewer = *application;
    ASSERT_TRUE(bridge->handles(viewer)) << viewer.bundleIdentifier.value_or("(no identity)");
    // Its name appears on the bus a moment after its window.
    ASSERT_TRUE(readingBecomes("slide 1 of 5, not playing, deck.pdf", 10s)) << last;

    const std::vector<std::pair<BridgeCommand, std::string>> steps{
        {{Kind::goTo, 4}, "slide 4"},  {{Kind::next, 0}, "slide 5"},
        {{Kind::next, 0}, "slide 5"},  {{Kind::previous, 0}, "slide 4"},
        {{Kind::first, 0}, "slide 1"}, {{Kind::previous, 0}, "slide 1"},
        {{Kind::last, 0}, "slide 5"},  {{Kind::goTo, 2}, "slide 2"},
    };
    for (const auto& [command, slide] : steps) {
        SCOPED_TRACE(::testing::Message()
                     << "command " << static_cast<int>(command.kind) << " " << command.slide);
        ASSERT_EQ(perform(command), "done");
        EXPECT_TRUE(readingBecomes(slide + " of 5, not playing, deck.pdf")) << last;
    }
    for (const BridgeCommand refused : {BridgeCommand{Kind::goTo, 6}, BridgeCommand{Kind::goTo, 0},
                                        BridgeCommand{Kind::goTo, -3}}) {
        EXPECT_EQ(perform(refused), "error: refused") << "go to " << refused.slide;
    }
    // Its presentation is for its keys.
    EXPECT_EQ(perform({Kind::startFromCurrent, 0}), "error: refused");
    EXPECT_EQ(perform({Kind::startFromFirst, 0}), "error: refused");
    EXPECT_EQ(perform({Kind::end, 0}), "error: refused");
    EXPECT_EQ(read(), "slide 2 of 5, not playing, deck.pdf");

    const auto turned = keyTurns("Next", "slide 3 of 5, not playing, deck.pdf");
    ASSERT_TRUE(turned) << last;
    note("Zathura: a key's page seen by a reading", *turned);

    ASSERT_TRUE(keyTurns("F5", "slide 3 of 5, playing, deck.pdf")) << last;
    // Started from the first page while it plays: it goes there and plays on.
    EXPECT_EQ(perform({Kind::startFromFirst, 0}), "done");
    EXPECT_TRUE(readingBecomes("slide 1 of 5, playing, deck.pdf")) << last;
    EXPECT_EQ(perform({Kind::startFromCurrent, 0}), "done");
    EXPECT_EQ(perform({Kind::next, 0}), "done");
    EXPECT_TRUE(readingBecomes("slide 2 of 5, playing, deck.pdf")) << last;

    const auto [median, worst] = readingCost();
    note("Zathura: one reading, median", median);
    note("Zathura: one reading, worst", worst);
}

TEST_F(PdfViewerAppsTest, OkularPagesAndPresentationAreDrivenOverTheBus) {
    // Without this, Okular's first presentation waits behind a notice.
    {
        std::ofstream notices(std::string(std::getenv("XDG_CONFIG_HOME")) + "/okular.kmessagebox");
        notices << "[General]\npresentationInfo=4\n";
    }
    test::StartedProgram okular({"/usr/bin/okular", copied("deck.pdf")});
    ASSERT_TRUE(okular.started());
    const auto application = applicationOf(okular.pid());
    ASSERT_TRUE(application) << "no Okular window";
    viewer = *application;
    ASSERT_TRUE(bridge->handles(viewer)) << viewer.bundleIdentifier.value_or("(no identity)");
    ASSERT_TRUE(readingBecomes("slide 1 of 5, not playing, deck.pdf", 10s)) << last;

    const std::vector<std::pair<BridgeCommand, std::string>> steps{
        {{Kind::goTo, 3}, "slide 3"},     {{Kind::next, 0}, "slide 4"},
        {{Kind::previous, 0}, "slide 3"}, {{Kind::last, 0}, "slide 5"},
        {{Kind::first, 0}, "slide 1"},
    };
    for (const auto& [command, slide] : steps) {
        SCOPED_TRACE(::testing::Message()
                     << "command " << static_cast<int>(command.kind) << " " << command.slide);
        ASSERT_EQ(perform(command), "done");
        EXPECT_TRUE(readingBecomes(slide + " of 5, not playing, deck.pdf")) << last;
    }
    EXPECT_EQ(perform({Kind::goTo, 6}), "error: refused");
    EXPECT_EQ(perform({Kind::end, 0}), "error: refused") << "no presentation to end";

    ASSERT_EQ(perform({Kind::goTo, 2}), "done");
    ASSERT_TRUE(readingBecomes("slide 2 of 5, not playing, deck.pdf")) << last;
    ASSERT_EQ(perform({Kind::startFromCurrent, 0}), "done");
    ASSERT_TRUE(readingBecomes("slide 2 of 5, playing, deck.pdf")) << last;
    // A second start leaves it playing: toggling would have ended it.
    EXPECT_EQ(perform({Kind::startFromCurrent, 0}), "done");
    EXPECT_FALSE(TestWindows::waitUntil(
        [&] { return (last = read()) != "slide 2 of 5, playing, deck.pdf"; }, 1500ms))
        << last;
    EXPECT_EQ(perform({Kind::next, 0}), "done");
    EXPECT_TRUE(readingBecomes("slide 3 of 5, playing, deck.pdf")) << last;

    const auto turned = keyTurns("Next", "slide 4 of 5, playing, deck.pdf");
    ASSERT_TRUE(turned) << last;
    note("Okular: a key's page seen by a reading", *turned);

    EXPECT_EQ(perform({Kind::startFromFirst, 0}), "done");
    EXPECT_TRUE(readingBecomes("slide 1 of 5, playing, deck.pdf")) << last;

    const auto [median, worst] = readingCost();
    note("Okular: one reading, median", median);
    note("Okular: one reading, worst", worst);

    EXPECT_EQ(perform({Kind::end, 0}), "done");
    EXPECT_TRUE(readingBecomes("slide 1 of 5, not playing, deck.pdf")) << last;
    // From the first page, whichever the document shows.
    ASSERT_EQ(perform({Kind::last, 0}), "done");
    ASSERT_TRUE(readingBecomes("slide 5 of 5, not playing, deck.pdf")) << last;
    EXPECT_EQ(perform({Kind::startFromFirst, 0}), "done");
    EXPECT_TRUE(readingBecomes("slide 1 of 5, playing, deck.pdf")) << last;
}

}  // namespace
}  // namespace varelo
