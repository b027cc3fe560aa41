// The Impress bridge against a stand-in for its helper (fake-impress-helper),
// a real process whose answers the test chooses: good ones, a garbage line,
// one too long, none, or a crash. Time-outs, back-off and the idle stop run
// on the manual clock; only the helper's pipes are waited for in real time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "varelo/base/ManualExecutor.h"
#include "varelo/control/ImpressBridge.h"
#include "varelo/testing/TemporaryFolder.h"

namespace varelo {
namespace {

using namespace std::chrono_literals;
using Reading = PresentationBridge::Reading;
using Command = PresentationBridge::Command;
using Kind = Command::Kind;
using Error = PresentationBridge::Error;

// Puts an ImpressBridge on a ManualExecutor, whose clock moves only when a case advances it, while
// a real child process answers over its pipes. Cases and helper meet in a temporary folder: a case
// writes the wanted behaviour to the mode file, and the helper's starts and requests are read back
// as lines. A case typically sets the mode, asks, pumps until the answer is in, then advances the
// clock past a time-out or back-off and looks at the error and the lines. Pumping spends real time
// but no manual time, so no time-out or back-off passes during it.
const RunningApplication impress{"libreoffice-impress", "LibreOffice Impress", 4242, 7};

class ImpressBridgeTest : public ::testing::Test {
protected:
    // The bridge gets the helper's command with the folder as its argument, the pipe's name and
    // the folder to look for the pipe in. Name and folder must agree with the path that offerPipe
    // binds, or the bridge finds no LibreOffice and starts no helper.
    ImpressBridgeTest() {
        setMode("answer");
        offerPipe();
        bridge = ImpressBridge::create({main,
                                        {VARELO_FAKE_IMPRESS_HELPER, folder.path().string()},
                                        "test",
                                        folder.path().string()});
    }
    ~ImpressBridgeTest() override {
        if (pipe_ >= 0) {
            ::close(pipe_);
        }
    }

    // A socket where LibreOffice would open its pipe's.
    void offerPipe() {
        // Close-on-exec keeps the helper from inheriting the socket. It is bound but never
        // listened on: being there as a socket is enough to be found.
        pipe_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path =
            (folder / ("OSL_PIPE_" + std::to_string(::getuid()) + "_test")).string();
        // string::copy writes no terminator. The zeroed address and the one byte held back provide
        // it.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(pipe_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }

    // The stream is a temporary, closed at the end of the statement, so the new mode is in the
    // file before this returns.
    void setMode(const std::string& mode) { std::ofstream(folder / "mode") << mode << "\n"; }

    // Runs the main executor's due tasks until the condition holds; the
    // helper's answers take real time to come.
    template <typename Condition>
    bool pumpUntil(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            // Tasks run before the condition is tested, so what they have just delivered counts at
            // once.
            main.runPending();
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    // Moves no manual time: during a back-off it reports the failure without waiting the back-off
    // out. Should no answer come within the pump's 10 s, the case is marked failed and
    // notAnswering returned in its place.
    Result<Reading, Error> readNow() {
        std::optional<Result<Reading, Error>> got;
        bridge->read(impress, [&got](Result<Reading, Error> result) { got = std::move(result); });
        EXPECT_TRUE(pumpUntil([&got] { return got.has_value(); }));
        return got.value_or(fail(Error::notAnswering));
    }

    Result<void, Error> performNow(Command command) {
        std::optional<Result<void, Error>> got;
        bridge->perform(impress, command, [&got](Result<void, Error> result) { got = result; });
        EXPECT_TRUE(pumpUntil([&got] { return got.has_value(); }));
        return got.value_or(fail(Error::notAnswering));
    }

    // A file that does not exist yet gives no lines, so starts() is 0 until a helper has run.
    std::vector<std::string> linesOf(const std::string& name) {
        std::ifstream file(folder / name);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    std::size_t starts() { return linesOf("starts").size(); }

    // Signal 0 is not delivered, it only asks whether the process exists. A child that has ended
    // but was not waited for still exists in this sense, so true means it was reaped as well.
    static bool gone(pid_t pid) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (::kill(pid, 0) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // Declared before the bridge and so destroyed after it, as is the folder.
    ManualExecutor main;
    test::TemporaryFolder folder{"varelo-impress"};
    std::shared_ptr<ImpressBridge> bridge;

private:
    int pipe_ = -1;
};

TEST_F(ImpressBridgeTest, ReadsAndCommandsReachOneHelperAndItsAnswersComeBack) {
    const auto reading = readNow();
    ASSERT_TRUE(reading.ok()) << PresentationBridge::describe(reading.error());
    EXPECT_EQ(*reading, (Reading{2, 5, true, "Notes of slide 2", "Deck"}));

    for (const Command command :
         {Command{Kind::startFromFirst, 0}, Command{Kind::startFromCurrent, 0},
          Command{Kind::next, 0}, Command{Kind::previous, 0}, Command{Kind::first, 0},
          Command{Kind::last, 0}, Command{Kind::goTo, 3}, Command{Kind::end, 0}}) {
        EXPECT_TRUE(performNow(command).ok()) << static_cast<int>(command.kind);
    }
    const auto refused = performNow({Kind::goTo, 99});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), Error::refused);

    EXPECT_EQ(starts(), 1u);
    const auto requests = linesOf("requests");
    // One reading, eight commands and the refused goTo 99 make ten. Index 0 is the reading, so
    // index 1 is the first command and index 7 the goTo 3.
    ASSERT_EQ(requests.size(), 10u);
    EXPECT_NE(requests[1].find(R"("op":"startFromFirst")"), std::string::npos) << requests[1];
    EXPECT_NE(requests[7].find(R"("op":"goTo","slide":3)"), std::string::npos) << requests[7];
}

TEST_F(ImpressBridgeTest, WhatTheHelperPushesReachesTheChangeHandler) {
    int changes = 0;
    bridge->setOnChanged([&changes] { ++changes; });
    setMode("push");
    ASSERT_TRUE(readNow().ok());
    // Looked at without pumping again, so the pushed line must have been handled by the time the
    // reading was in.
    EXPECT_EQ(changes, 1);
}

TEST_F(ImpressBridgeTest, NoHelperStartsForAnotherApplicationOrWithoutLibreOfficesPipe) {
    const RunningApplication okular{"okular", "Okular", 77, 9};
    EXPECT_FALSE(bridge->handles(okular));
    std::optional<Result<Reading, Error>> got;
    bridge->read(okular, [&got](Result<Reading, Error> result) { got = std::move(result); });
    // One run is enough, since no process has to answer.
    main.runPending();
    ASSERT_TRUE(got && !got->ok());
    EXPECT_EQ(got->error(), Error::notReached);

    // A file by the pipe's name that is no socket is not LibreOffice's.
    auto other = ImpressBridge::create({main,
                                        {VARELO_FAKE_IMPRESS_HELPER, folder.path().string()},
                                        "other",
                                        folder.path().string()});
    std::ofstream(folder / ("OSL_PIPE_" + std::to_string(::getuid()) + "_other")) << "x";
    got.reset();
    other->read(impress, [&got](Result<Reading, Error> result) { got = std::move(result); });
    main.runPending();
    ASSERT_TRUE(got && !got->ok());
    EXPECT_EQ(got->error(), Error::notReached);
    // Both bridges' helpers would write to this one folder, so 0 speaks for the two of them.
    EXPECT_EQ(starts(), 0u);
}

// How a desktop that shows no windows finds Impress: by its pipe, and not
// while a failure holds the next helper back (a pipe left by a killed
// LibreOffice is not the target for good).
TEST_F(ImpressBridgeTest, ImpressIsReachableWhileItsPipeIsOfferedAndNoBackOffHoldsIt) {
    // Asking this must not start a helper, which the count of starts below confirms.
    const auto reached = bridge->reachableApplication();
    ASSERT_TRUE(reached);
    EXPECT_TRUE(bridge->handles(*reached));
    EXPECT_EQ(reached->localizedName, "LibreOffice Impress");
    EXPECT_EQ(starts(), 0u) << "nothing asked of LibreOffice";

    setMode("crash");
    EXPECT_FALSE(readNow().ok());
    // The pipe is still there. What makes Impress unreachable is the back-off after the crash, and
    // one second on the clock ends it with no new request.
    EXPECT_FALSE(bridge->reachableApplication());
    main.advance(1s);
    EXPECT_TRUE(bridge->reachableApplication());

    auto unoffered = ImpressBridge::create({main,
                                            {VARELO_FAKE_IMPRESS_HELPER, folder.path().string()},
                                            "absent",
                                            folder.path().string()});
    EXPECT_FALSE(unoffered->reachableApplication());
    // An empty command means there is no helper to start, so the pipe offered under "test" does
    // not help.
    auto withoutHelper = ImpressBridge::create({main, {}, "test", folder.path().string()});
    EXPECT_FALSE(withoutHelper->reachableApplication());
}

TEST_F(ImpressBridgeTest, ACrashCostsItsRequestAndTheNextHelperWaitsALongerBackOffEachTime) {
    setMode("crash");
    auto crashed = readNow();
    ASSERT_FALSE(crashed.ok());
    EXPECT_EQ(crashed.error(), Error::notReached);

    // Within the first second nothing is started again.
    setMode("answer");
    // The mode is already a good one, so this failure comes from the back-off and not from another
    // crash. The unchanged count of starts shows the same.
    crashed = readNow();
    ASSERT_FALSE(crashed.ok());
    EXPECT_EQ(crashed.error(), Error::notReached);
    EXPECT_EQ(starts(), 1u);

    // A second crash in a row doubles the wait.
    main.advance(1s);
    setMode("crash");
    EXPECT_FALSE(readNow().ok());
    setMode("answer");
    main.advance(1s);
    EXPECT_FALSE(readNow().ok());
    EXPECT_EQ(starts(), 2u);
    main.advance(1s);
    EXPECT_TRUE(readNow().ok());
    EXPECT_EQ(starts(), 3u);
}

TEST_F(ImpressBridgeTest, AHelperThatStoppedReadingCostsItsRequestsNotTheHost) {
    // SIGPIPE at its default, as in a program that never thought of it: a
    // request written to a helper that no longer reads (one that died a
    // moment ago, before its output ended) must not end this one.
    const auto previous = ::signal(SIGPIPE, SIG_DFL);
    setMode("deaf");
    std::vector<Result<Reading, Error>> answers;
    const auto keep = [&answers](Result<Reading, Error> result) {
        answers.push_back(std::move(result));
    };
    bridge->read(impress, keep);
    // The first request must have been read before the helper goes deaf, so that the second is the
    // one written to a pipe nobody reads.
    ASSERT_TRUE(pumpUntil([this] { return linesOf("requests").size() == 1; }));
    // Real time for the helper to stop reading. The manual clock stands still, so both requests
    // are as old as each other.
    std::this_thread::sleep_for(100ms);
    bridge->read(impress, keep);
    std::this_thread::sleep_for(100ms);
    // Reaches the 2 s time-out of both requests at once.
    main.advance(2s);
    ASSERT_TRUE(pumpUntil([&answers] { return answers.size() == 2; }));
    for (const auto& answer : answers) {
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), Error::notAnswering);
    }
    ::signal(SIGPIPE, previous);
}

TEST_F(ImpressBridgeTest, AGarbageOrOverlongLineCostsItsRequestAndTheHelper) {
    for (const char* mode : {"garbage", "long"}) {
        SCOPED_TRACE(mode);
        setMode(mode);
        std::optional<Result<Reading, Error>> got;
        bridge->read(impress, [&got](Result<Reading, Error> result) { got = std::move(result); });
        // The process is there as soon as read returns, before anything is pumped. Its id must be
        // taken now, because the bad line costs the bridge this helper.
        ASSERT_TRUE(bridge->helperProcess());
        const pid_t pid = *bridge->helperProcess();
        ASSERT_TRUE(pumpUntil([&got] { return got.has_value(); }));
        ASSERT_FALSE(got->ok());
        EXPECT_EQ(got->error(), Error::malformed);
        EXPECT_TRUE(gone(pid));

        main.advance(1s);
        setMode("answer");
        EXPECT_TRUE(readNow().ok());
        // Stays below the 60 s after which an idle helper is stopped, so the next round meets the
        // same one. After a good answer and these 30 s, one second of back-off is enough again in
        // that round.
        main.advance(30s);
    }
    // The helper started after the garbage line is the one that writes too long.
    EXPECT_EQ(starts(), 3u);
}

TEST_F(ImpressBridgeTest, AHelperThatDoesNotAnswerTimesOutAndIsStopped) {
    setMode("hang");
    std::optional<Result<Reading, Error>> got;
    bridge->read(impress, [&got](Result<Reading, Error> result) { got = std::move(result); });
    // Makes sure that the request arrived, so what follows is a missing answer and not a slow
    // start.
    ASSERT_TRUE(pumpUntil([this] { return linesOf("requests").size() == 1; }));
    const pid_t pid = *bridge->helperProcess();
    // 1900 ms is still within the limit; the 100 ms after it make exactly 2 s, and the answer
    // comes during that advance without pumping.
    main.advance(1900ms);
    EXPECT_FALSE(got);
    main.advance(100ms);
    ASSERT_TRUE(got && !got->ok());
    EXPECT_EQ(got->error(), Error::notAnswering);
    EXPECT_TRUE(gone(pid));
}

TEST_F(ImpressBridgeTest, AnIdleHelperIsStoppedAndTheNextQuestionStartsAnother) {
    ASSERT_TRUE(readNow().ok());
    const pid_t pid = *bridge->helperProcess();
    // The reading took no manual time, so 59 s is one second short of the idle limit and the next
    // advance reaches it.
    main.advance(59s);
    EXPECT_EQ(bridge->helperProcess(), pid);
    main.advance(1s);
    EXPECT_EQ(bridge->helperProcess(), std::nullopt);
    EXPECT_TRUE(gone(pid));
    // Succeeds without advancing the clock: an idle stop is not a failure and brings no back-off.
    EXPECT_TRUE(readNow().ok());
    EXPECT_EQ(starts(), 2u);
}

TEST_F(ImpressBridgeTest, ADestroyedBridgeAnswersNothingAndLeavesNoHelper) {
    setMode("hang");
    bool answered = false;
    bridge->read(impress, [&answered](Result<Reading, Error>) { answered = true; });
    ASSERT_TRUE(pumpUntil([this] { return linesOf("requests").size() == 1; }));
    const pid_t pid = *bridge->helperProcess();
    bridge.reset();
    // Well past the 2 s time-out, so a timer that outlived the bridge would show by setting the
    // flag.
    main.advance(5s);
    EXPECT_FALSE(answered);
    EXPECT_TRUE(gone(pid));
}

}  // namespace
}  // namespace varelo
