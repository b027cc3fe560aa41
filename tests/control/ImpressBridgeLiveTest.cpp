// The Impress bridge with its real helper against a real LibreOffice Impress
// on the test desktop, whose profile opens a UNO pipe named for this run
// (tests/env/impress --pipe), showing a five-slide deck whose slides have
// notes. LibreOffice starts once for all the cases, which run in order.
// Besides what they check, the cases print what they measured: the latency
// of a key's slide change to a reading, bridge `next` against a key, and the
// helper's start and memory.
#include <gtest/gtest.h>

// Xlib after GoogleTest, whose types its macros (None, Bool) would rename.
// clang-format off
#include "varelo/testing/AppsTesting.h"
#include "varelo/testing/TestWindows.h"
// clang-format on

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <future>
#include <thread>

#include "varelo/base/IoExecutor.h"
#include "varelo/control/ImpressBridge.h"
#include "varelo/control/XTestKeyPoster.h"

namespace varelo {
namespace {

using namespace std::chrono_literals;
using Reading = PresentationBridge::Reading;
using Command = PresentationBridge::Command;
using Kind = Command::Kind;
using Error = PresentationBridge::Error;
using SteadyClock = std::chrono::steady_clock;

// Drives one ImpressBridge from the test thread while the bridge itself is used on a
// SerialExecutor. The fixture's helpers post a call to that executor, wait on a future for its
// answer, and poll readings or a shared change counter until the show is where a case wants it.
// Office, executor and bridge are static and made once, in that order, and taken down in reverse.
// The show's state therefore carries over from one case to the next, which is why a case begins by
// reading the state or by playing from the first slide.
const RunningApplication impress{"libreoffice-impress", "LibreOffice Impress", std::nullopt, 0};

double milliseconds(SteadyClock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Takes a copy, so sorting leaves the caller's list in the order it was measured. For an even
// count it gives the upper of the two middle values: 10, 20, 30, 40 has index 4 / 2 = 2, so 30. An
// empty list gives 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

class ImpressBridgeLiveTest : public ::testing::Test {
protected:
    // The process id keeps test runs that overlap on one machine on separate pipes. LibreOffice
    // and the bridge must be given this same name to meet.
    static inline const std::string pipeName = "vareloTest" + std::to_string(::getpid());
    static inline std::unique_ptr<test::StartedProgram> office;
    static inline std::unique_ptr<SerialExecutor> main;
    static inline std::shared_ptr<ImpressBridge> bridge;
    // Atomic because the change handler adds to it while the test thread polls it.
    static inline std::atomic<int> changes{0};
    // Stays empty while the suite is usable. The first obstacle is kept here as text.
    static inline std::string setUpFailure;

    static void SetUpTestSuite() {
        if (std::getenv("VARELO_X11") == nullptr) {
            setUpFailure = "these tests need the desktop of tests/env/with-x11 (ctest starts it)";
            return;
        }
        office = std::make_unique<test::StartedProgram>(std::vector<std::string>{
            test::envFolder() + "/impress", "--pipe", pipeName, std::to_string(test::freePort()),
            VARELO_TEST_DATA "/notes-deck.fodp"});
        // Made before the bridge, which is handed a reference to it, and destroyed after it.
        main = std::make_unique<SerialExecutor>("test-main");
        bridge = ImpressBridge::create({*main, {VARELO_IMPRESS_HELPER}, pipeName});
        // Set on the executor, like the other uses of the bridge once it exists.
        onMain([] { bridge->setOnChanged([] { ++changes; }); });
        // A first start makes the profile and starts again; the pipe comes
        // before the document is loaded.
        if (!readingBecomes([](const Reading& r) { return r.count == 5; }, 120s)) {
            setUpFailure = "LibreOffice never offered the deck over the pipe " + pipeName;
            return;
        }
        // The first show after loading may take no keys: one is started and
        // ended before the cases.
        if (!performNow({Kind::startFromFirst, 0}).ok() ||
            !readingBecomes([](const Reading& r) { return r.playing; }, 20s)) {
            setUpFailure = "no show started";
            return;
        }
        std::this_thread::sleep_for(2s);
        // A good answer to the command is not taken as the end of the show: a reading must also
        // say that nothing plays.
        if (!performNow({Kind::end, 0}).ok() ||
            !readingBecomes([](const Reading& r) { return !r.playing; }, 20s)) {
            setUpFailure = "the show did not end";
        }
        std::this_thread::sleep_for(1s);
    }

    static void TearDownTestSuite() {
        // There is no executor when set-up stopped at the missing desktop, and onMain would then
        // use a null pointer.
        if (main) {
            // Destroyed on the executor, so that it cannot overlap a posted task that is using the
            // bridge. The executor goes next, and LibreOffice last.
            onMain([] { bridge.reset(); });
        }
        main.reset();
        office.reset();
    }

    // A fatal failure here keeps the case's body from running, so no case touches an executor or
    // bridge that was never made.
    void SetUp() override { ASSERT_TRUE(setUpFailure.empty()) << setUpFailure; }

    // Runs the work on the executor and blocks until it is done, which is what makes capturing
    // locals by reference sound here. Never call it from a task on that executor: it would wait
    // for a task queued behind itself.
    template <typename Work>
    static void onMain(Work work) {
        std::promise<void> done;
        main->post([&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    }

    // Turns the bridge's callback into a returned value. The promise is shared with the callback,
    // so an answer that comes after the 10 s wait was given up still has somewhere to go. Giving
    // up looks to the caller like the bridge's own notAnswering.
    static Result<Reading, Error> readNow() {
        auto answer = std::make_shared<std::promise<Result<Reading, Error>>>();
        auto future = answer->get_future();
        main->post([answer] {
            bridge->read(impress, [answer](Result<Reading, Error> result) {
                answer->set_value(std::move(result));
            });
        });
        if (future.wait_for(10s) != std::future_status::ready) {
            return fail(Error::notAnswering);
        }
        return future.get();
    }

    // Returns as soon as the command is posted, so a case can time the slide's change apart from
    // the command's answer. The future comes from a promise, so dropping it unread does not block.
    static std::future<Result<void, Error>> performLater(Command command) {
        auto answer = std::make_shared<std::promise<Result<void, Error>>>();
        auto future = answer->get_future();
        main->post([answer, command] {
            bridge->perform(impress, command,
                            [answer](Result<void, Error> result) { answer->set_value(result); });
        });
        return future;
    }

    // An ok result says that the command was answered well. Cases that need the show to have moved
    // follow it with showsSlide or readingBecomes.
    static Result<void, Error> performNow(Command command) {
        auto future = performLater(command);
        if (future.wait_for(10s) != std::future_status::ready) {
            return fail(Error::notAnswering);
        }
        return future.get();
    }

    // The first good reading that satisfies the condition.
    template <typename Condition>
    static std::optional<Reading> readingBecomes(Condition condition,
                                                 SteadyClock::duration limit = 10s) {
        const auto deadline = SteadyClock::now() + limit;
        // The limit is looked at only between readings, so one begun just before it may still run
        // for its own 10 s.
        while (SteadyClock::now() < deadline) {
            // Failed readings are passed over rather than ending the wait, which lets this span
            // LibreOffice's start and a helper's back-off.
            if (const auto reading = readNow(); reading.ok() && condition(*reading)) {
                return *reading;
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    // Asks for playing as well, so that a slide number read while no show runs does not count.
    static bool showsSlide(std::int64_t slide) {
        return readingBecomes([slide](const Reading& r) { return r.playing && r.slide == slide; })
            .has_value();
    }

    // The count must be taken before the key or command is sent. Taken afterwards, it could
    // already include the change, and this would wait for another one until the limit.
    static bool changedSince(int before, SteadyClock::duration limit = 5s) {
        const auto deadline = SteadyClock::now() + limit;
        while (changes.load() == before) {
            if (SteadyClock::now() > deadline) {
                return false;
            }
            // Far shorter than the 50 ms of readingBecomes, because this wait lies inside the
            // measured times.
            std::this_thread::sleep_for(200us);
        }
        return true;
    }

    // Starts the show at its first slide and waits until that slide has
    // settled, so that keys reach it.
    static void playFromFirst() {
        // GoogleTest's ASSERT macros need a function returning void. A failure ends this helper,
        // not the case that called it.
        ASSERT_TRUE(performNow({Kind::startFromFirst, 0}).ok());
        ASSERT_TRUE(showsSlide(1));
        std::this_thread::sleep_for(1500ms);
    }

    XTestKeyPoster keys;
};

// Relies on running first: the editor is found without a show because set-up ended its own. It
// leaves the show playing on slide 3.
TEST_F(ImpressBridgeLiveTest, DuringTheShowAReadingCarriesTheSlideOfTheCountWithItsNotes) {
    const auto editor = readNow();
    ASSERT_TRUE(editor.ok());
    EXPECT_FALSE(editor->playing);
    EXPECT_EQ(editor->count, 5);
    EXPECT_EQ(editor->title, "Notes deck");

    playFromFirst();
    const auto reading = readNow();
    ASSERT_TRUE(reading.ok());
    // Compares the whole reading: slide 1 of 5, playing, with that slide's notes and the
    // document's title.
    EXPECT_EQ(*reading, (Reading{1, 5, true, "Notes of slide 1", "Notes deck"}));

    ASSERT_TRUE(performNow({Kind::goTo, 3}).ok());
    const auto third = readingBecomes([](const Reading& r) { return r.slide == 3; });
    ASSERT_TRUE(third);
    EXPECT_EQ(third->notes, "Notes of slide 3");
    // One past the five slides is refused, not brought down to 5.
    const auto refused = performNow({Kind::goTo, 6});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), Error::refused);

    // Starting while the show plays does not start it again.
    ASSERT_TRUE(performNow({Kind::startFromCurrent, 0}).ok());
    EXPECT_TRUE(showsSlide(3));
}

// The keys bypass the bridge, so the counter can only move by what the helper reports of the show
// itself. Four presses lead from slide 1 to 5, and each latency runs from before the press until
// the reading that follows the change is in.
TEST_F(ImpressBridgeLiveTest, AKeyStraightToTheShowIsHeardAndTheNextReadingSeesIt) {
    playFromFirst();
    ASSERT_TRUE(keys.connected());
    std::vector<double> latencies;
    for (std::int64_t slide = 2; slide <= 5; ++slide) {
        const int before = changes.load();
        const auto pressed = SteadyClock::now();
        const KeyStroke right(KeyStroke::Key::right);
        keys.postKeyStrokes({&right, 1});
        ASSERT_TRUE(changedSince(before)) << "no change heard for slide " << slide;
        const auto reading = readNow();
        latencies.push_back(milliseconds(SteadyClock::now() - pressed));
        ASSERT_TRUE(reading.ok());
        EXPECT_EQ(reading->slide, slide);
        EXPECT_EQ(reading->notes, "Notes of slide " + std::to_string(slide));
        // Lies after the latency was taken, so it is not part of any measurement.
        std::this_thread::sleep_for(300ms);
    }
    std::printf("measured: key to change heard and read, median %.1f ms of %zu\n",
                median(latencies), latencies.size());
}

TEST_F(ImpressBridgeLiveTest, BridgeNextAgainstAKeyUntilTheSlideChanges) {
    playFromFirst();
    std::vector<double> bridgeTimes;
    std::vector<double> answerTimes;
    std::vector<double> keyTimes;
    // Slides 1 to 5 and back, twice: next through the bridge and Right by
    // XTEST alternately, then previous and Left; each timed until the show
    // reports its slide changing.
    for (int step = 0; step < 16; ++step) {
        // Steps 0 to 3 go from slide 1 to 5 and steps 4 to 7 back to 1, then the same again, so no
        // step runs past either end. Even steps use the bridge, giving both ways eight timings,
        // four in each direction.
        const bool forward = step % 8 < 4;
        const bool byBridge = step % 2 == 0;
        const int before = changes.load();
        const auto started = SteadyClock::now();
        // Has a state only on bridge steps, hence the byBridge test before it is waited for.
        std::future<Result<void, Error>> answer;
        if (byBridge) {
            answer = performLater({forward ? Kind::next : Kind::previous, 0});
        } else {
            const KeyStroke key(forward ? KeyStroke::Key::right : KeyStroke::Key::left);
            keys.postKeyStrokes({&key, 1});
        }
        ASSERT_TRUE(changedSince(before)) << "step " << step;
        (byBridge ? bridgeTimes : keyTimes).push_back(milliseconds(SteadyClock::now() - started));
        if (byBridge) {
            ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
            EXPECT_TRUE(answer.get().ok());
            // Taken after the change was heard and the answer is in, so it is never less than the
            // same step's time to the change.
            answerTimes.push_back(milliseconds(SteadyClock::now() - started));
        }
        std::this_thread::sleep_for(400ms);
    }
    // Eight steps forward and eight back: a show that took each once is on slide 1 again.
    EXPECT_TRUE(showsSlide(1));
    std::printf(
        "measured: until the change is heard, bridge next %.1f ms, key %.1f ms (medians), "
        "ratio %.2f; the bridge's answer %.1f ms\n",
        median(bridgeTimes), median(keyTimes), median(bridgeTimes) / median(keyTimes),
        median(answerTimes));
}

// The window is opened after the show has started, so that it takes the focus from the show. Keys
// would then go to it, while the bridge's commands do not depend on the focus.
TEST_F(ImpressBridgeLiveTest, CommandsReachTheShowWhileAnotherWindowHasTheFocus) {
    playFromFirst();
    test::TestWindows desktop;
    ASSERT_TRUE(desktop.ok());
    const Window other = desktop.open({"xmessage", "Xmessage", "Elsewhere", {}, {}});
    ASSERT_NE(other, 0u);
    ASSERT_TRUE(test::TestWindows::waitUntil([&] { return desktop.activeWindow() == other; }))
        << "the other window never took the focus";

    ASSERT_TRUE(performNow({Kind::next, 0}).ok());
    EXPECT_TRUE(showsSlide(2));
    ASSERT_TRUE(performNow({Kind::goTo, 5}).ok());
    EXPECT_TRUE(showsSlide(5));
    ASSERT_TRUE(performNow({Kind::end, 0}).ok());
    // Waits until the show is over, so that the second end below finds nothing playing and is
    // refused.
    EXPECT_TRUE(readingBecomes([](const Reading& r) { return !r.playing; }));
    const auto nothingToEnd = performNow({Kind::end, 0});
    ASSERT_FALSE(nothingToEnd.ok());
    EXPECT_EQ(nothingToEnd.error(), Error::refused);
}

TEST_F(ImpressBridgeLiveTest, AHelperKilledMidShowIsStartedAgainAndReadingsComeBack) {
    playFromFirst();
    ASSERT_TRUE(performNow({Kind::goTo, 4}).ok());
    ASSERT_TRUE(showsSlide(4));
    std::optional<pid_t> helper;
    // Asked on the executor, where the bridge is used.
    onMain([&helper] { helper = bridge->helperProcess(); });
    ASSERT_TRUE(helper);
    // Read before the kill, as the entry in /proc goes with the process. VmRSS is the resident
    // memory now, VmHWM its peak.
    std::ifstream status("/proc/" + std::to_string(*helper) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0 || line.rfind("VmHWM:", 0) == 0) {
            std::printf("measured: helper %s\n", line.c_str());
        }
    }
    ASSERT_EQ(::kill(*helper, SIGKILL), 0);

    // That helper's requests fail; after the back-off a new one reads the show.
    const auto started = SteadyClock::now();
    // Slide 4 again shows that the show outlived the helper: its position is LibreOffice's, and
    // the new helper reads it from there.
    const auto back = readingBecomes([](const Reading& r) { return r.playing && r.slide == 4; });
    ASSERT_TRUE(back) << "no reading came back";
    EXPECT_EQ(back->notes, "Notes of slide 4");
    std::optional<pid_t> again;
    onMain([&again] { again = bridge->helperProcess(); });
    EXPECT_TRUE(again && *again != *helper);
    std::printf("measured: readings back %.0f ms after the kill (back-off 1 s)\n",
                milliseconds(SteadyClock::now() - started));

    // A fresh helper's first answer: start, connect and read.
    onMain([] { bridge.reset(); });
    onMain([] {
        // The change handler went with the old bridge and has to be set again.
        bridge = ImpressBridge::create({*main, {VARELO_IMPRESS_HELPER}, pipeName});
        bridge->setOnChanged([] { ++changes; });
    });
    const auto asked = SteadyClock::now();
    EXPECT_TRUE(readNow().ok());
    std::printf("measured: a new helper's first reading %.1f ms\n",
                milliseconds(SteadyClock::now() - asked));
    ASSERT_TRUE(performNow({Kind::end, 0}).ok());
}

}  // namespace
}  // namespace varelo
