/*
 * Drives a Magnifier through its whole life with a fake capture and an executor run by hand, so
 * that no real screen or clock takes part. A start reaches the fake when the executor is drained,
 * the test then answers it with success or failure, and a second drain lets the magnifier take in
 * the answer. Frames and stop reports come in through the callbacks the fake kept for that start.
 * The fixture collects what the magnifier passes on.
 */
#include <gtest/gtest.h>

#include "varelo/base/ManualExecutor.h"
#include "varelo/overlay/Magnifier.h"
#include "varelo/testing/FakeDisplayService.h"
#include "varelo/testing/OverlayFakes.h"

namespace varelo {
namespace {

using namespace std::chrono_literals;
using testing::FakeCapture;

const DisplayDescription screen{5, "DP-1", {1920, 0, 3024, 1964}, false, true};

class MagnifierTest : public ::testing::Test {
protected:
    MagnifierTest() {
        magnifier->onFrame = [this](FramePtr frame) { frames.push_back(std::move(frame)); };
        magnifier->onPermissionNeeded = [this] { ++permissionNeeded; };
    }

    // Starts a capture and brings it up.
    std::shared_ptr<testing::FakeStream> run(std::optional<std::uint64_t> window = 42) {
        magnifier->start(screen.id, window);
        main.runPending();
        // Answers the newest start, so a test can call run() again after an earlier capture failed
        // or stopped. The start must have reached the fake: on an empty list the index would wrap.
        auto stream = capture.succeed(capture.starts.size() - 1);
        main.runPending();
        return stream;
    }

    // Stays first: members are initialised in declaration order, and the fakes and the magnifier
    // are built from it.
    ManualExecutor main;
    FakeDisplayService displays{main, {screen}};
    FakeCapture capture{main};
    std::shared_ptr<Magnifier> magnifier = Magnifier::create(main, capture, displays);
    std::vector<FramePtr> frames;
    int permissionNeeded = 0;
};

TEST_F(MagnifierTest, CapturesTheDisplayAtItsPixelSizeWithoutTheOverlay) {
    magnifier->start(screen.id, 42);
    EXPECT_TRUE(magnifier->starting());
    main.runPending();
    ASSERT_EQ(capture.starts.size(), 1u);
    // The display's id, its bounds with the 1920 offset kept, and window 42 as the one left out.
    EXPECT_EQ(capture.starts[0].request, (CaptureRequest{5, {1920, 0, 3024, 1964}, 42}));

    magnifier->start(screen.id, 42);  // while starting: nothing new
    main.runPending();
    EXPECT_EQ(capture.starts.size(), 1u);
    capture.succeed(0);
    main.runPending();
    EXPECT_TRUE(magnifier->running());
    EXPECT_FALSE(magnifier->starting());
}

TEST_F(MagnifierTest, KeepsTheCaptureThreeSecondsForTheNextLens) {
    auto stream = run();
    magnifier->scheduleStop();
    main.advance(2900ms);
    magnifier->start(screen.id, 42);  // the lens is back: the same capture serves it
    // Runs far past the 3000 ms of the first scheduled stop, which shows that the start at 2900 ms
    // cancelled it.
    main.advance(10s);
    EXPECT_EQ(stream->stops, 0);
    EXPECT_EQ(capture.starts.size(), 1u);

    magnifier->scheduleStop();
    main.advance(2999ms);
    EXPECT_EQ(stream->stops, 0);
    main.advance(1ms);
    EXPECT_EQ(stream->stops, 1);
    EXPECT_FALSE(magnifier->running());
}

TEST_F(MagnifierTest, WithoutPermissionAsksEveryTimeAndNeverStarts) {
    capture.allowed = false;
    for (int i = 0; i < 2; ++i) {
        magnifier->start(screen.id, 42);
        // Checked before the executor runs: a refused start never counts as starting, even
        // briefly.
        EXPECT_FALSE(magnifier->starting());
        main.runPending();
    }
    EXPECT_EQ(permissionNeeded, 2);
    EXPECT_EQ(capture.permissionRequests, 2);
    EXPECT_TRUE(capture.starts.empty());

    capture.allowed = true;  // granted later: the next start captures
    run();
    EXPECT_TRUE(magnifier->running());
}

TEST_F(MagnifierTest, FailuresLeaveItIdleAndTheNextStartTriesAgain) {
    magnifier->start(77, 42);  // a display that is not there: silent
    main.runPending();
    EXPECT_FALSE(magnifier->starting());
    EXPECT_TRUE(capture.starts.empty());

    magnifier->start(screen.id, 42);
    main.runPending();
    // Index 0, because the unknown display 77 added no start; the retry in run() is then answered
    // at index 1.
    capture.fail(0, "no shared memory");
    main.runPending();
    EXPECT_FALSE(magnifier->starting());
    EXPECT_FALSE(magnifier->running());
    run();
    EXPECT_TRUE(magnifier->running());
}

TEST_F(MagnifierTest, OnlyCompleteFramesReachTheLensOnTheMainExecutor) {
    run();
    auto frame = std::make_shared<CapturedFrame>();
    capture.sample(0, FrameStatus::idle, nullptr);
    capture.sample(0, FrameStatus::incomplete, nullptr);
    capture.sample(0, FrameStatus::blank, nullptr);
    capture.sample(0, FrameStatus::complete, frame);
    EXPECT_TRUE(frames.empty());
    main.runPending();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], frame);

    // Frames on their way when the capture stops are not shown.
    capture.sample(0, FrameStatus::complete, frame);
    // The frame is already queued here, so it has to be dropped on delivery, not when it is
    // queued.
    magnifier->stopNow();
    main.runPending();
    EXPECT_EQ(frames.size(), 1u);
}

TEST_F(MagnifierTest, AStreamErrorClearsOnlyItsOwnStream) {
    auto first = run();
    capture.starts[0].callbacks.onStopped("display went away");
    main.runPending();
    EXPECT_FALSE(magnifier->running());

    auto second = run();
    ASSERT_EQ(capture.starts.size(), 2u);
    // The first stream's callback, called while the second runs: a report has to be matched to its
    // stream, or it would clear the newer one.
    capture.starts[0].callbacks.onStopped("late report of the first");
    main.runPending();
    EXPECT_TRUE(magnifier->running());
}

TEST_F(MagnifierTest, AStopWhileStartingStopsTheCaptureOnceItIsUp) {
    magnifier->start(screen.id, 42);
    main.runPending();
    magnifier->stopNow();
    // The stop came before there was a stream, so it has to be remembered and carried out on this
    // late success.
    auto stream = capture.succeed(0);
    main.runPending();
    EXPECT_EQ(stream->stops, 1);
    EXPECT_FALSE(magnifier->running());
}

TEST_F(MagnifierTest, ANewOverlayWindowRestartsTheCapture) {
    // After a screen change the overlay has a new window, which the running
    // capture would show in the lens.
    auto stream = run(42);
    magnifier->start(screen.id, 43);
    // The old stream stops within start() itself; the new capture is asked for once the executor
    // runs.
    EXPECT_EQ(stream->stops, 1);
    main.runPending();
    ASSERT_EQ(capture.starts.size(), 2u);
    EXPECT_EQ(capture.starts[1].request.excludedWindow, 43u);
}

TEST_F(MagnifierTest, NothingRunsForAMagnifierThatIsGone) {
    auto stream = run();
    magnifier->scheduleStop();
    capture.sample(0, FrameStatus::complete, std::make_shared<CapturedFrame>());
    // A queued frame and a stop due at 3 s are still pending; advancing 5 s passes both, and
    // neither may keep the magnifier alive.
    magnifier.reset();
    main.advance(5s);
    EXPECT_TRUE(frames.empty());
}

}  // namespace
}  // namespace varelo
