// The capture through the desktop's screen cast, on real components:
// pipewire and wireplumber, xdg-desktop-portal 1.16 and its permission
// store, all from env/with-screencast. The portal's back-end is the tests'
// own (cast/ScreenCastBackend.cpp): it casts a PipeWire source of a known
// picture without asking anyone, or, for the refused cases, answers every
// Start as a person who says no, or keeps no consent across sessions. It
// notes each Start in VARELO_CAST_LOG.
//
// The main executor is a ManualExecutor; the portal's answers and PipeWire's
// frames come from real processes, so the test runs its tasks until an
// answer is there, for a bounded time.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "overlay/CaptureSamples.h"
#include "varelo/base/ManualExecutor.h"
#include "varelo/overlay/PipeWireDisplayCapture.h"
#include "varelo/overlay/ScreenCastConsent.h"
#include "varelo/platform/portal/DesktopPortal.h"

namespace varelo {
namespace {

using namespace std::chrono_literals;

// The test picture: #204060 with an orange (#ff8000) square of 16 pixels
// in the top-left corner; blue first, as a frame's pixels are.
constexpr int pictureWidth = 640;
constexpr int pictureHeight = 360;
constexpr std::array<std::uint8_t, 3> background{0x60, 0x40, 0x20};
constexpr std::array<std::uint8_t, 3> orange{0x00, 0x80, 0xff};

std::array<std::uint8_t, 3> pixel(const CapturedFrame& frame, int x, int y) {
    const std::uint8_t* p = frame.pixels + std::size_t(y) * frame.stride + std::size_t(x) * 4;
    return {p[0], p[1], p[2]};
}

// The back-end's Starts so far, each "restore=yes" or "restore=no".
std::vector<std::string> starts() {
    std::vector<std::string> lines;
    std::ifstream log(std::getenv("VARELO_CAST_LOG") ? std::getenv("VARELO_CAST_LOG") : "");
    for (std::string line; std::getline(log, line);) {
        lines.push_back(line.substr(line.find(' ') + 1));
    }
    return lines;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Tokens in memory; what a host keeps in the keychain.
class MemoryTokens final : public RestoreTokenStore {
public:
    explicit MemoryTokens(std::shared_ptr<std::optional<std::string>> kept)
        : kept_(std::move(kept)) {}
    void load(std::function<void(std::optional<std::string>)> loaded) override { loaded(*kept_); }
    void save(std::string token) override { *kept_ = std::move(token); }
    void forget() override { kept_->reset(); }

private:
    std::shared_ptr<std::optional<std::string>> kept_;
};

using Samples = test::CaptureSamples;

class ScreenCastTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (environment("VARELO_SCREENCAST").empty()) {
            FAIL() << "run under tests/env/with-screencast";
        }
        earlierStarts = starts().size();  // of cases run before in the same desktop
    }

    std::vector<std::string> startsHere() const {
        auto all = starts();
        return {all.begin() + std::ptrdiff_t(std::min(earlierStarts, all.size())), all.end()};
    }

    // Runs the main executor's tasks until `done` holds or `limit` passes.
    template <typename Predicate>
    bool runUntil(Predicate done, Duration limit = 10s) {
        const auto end = Clock::now() + limit;
        while (!done()) {
            if (main.runPending() == 0) {
                if (Clock::now() > end) {
                    return false;
                }
                std::this_thread::sleep_for(2ms);
            }
        }
        return true;
    }

    std::shared_ptr<DesktopPortal> connect() {
        auto portal = DesktopPortal::connect(main);
        EXPECT_TRUE(portal) << "no portal on the private bus";
        return portal ? portal.value() : nullptr;
    }

    std::shared_ptr<ScreenCastConsent> consent(std::shared_ptr<DesktopPortal> portal) {
        auto made = ScreenCastConsent::create(main, std::move(portal),
                                              std::make_unique<MemoryTokens>(kept));
        main.runPending();  // the token store's answer
        return made;
    }

    // Starts a capture of HEADLESS-1 and waits for its answer.
    Result<std::shared_ptr<CaptureStream>, std::string> start(PipeWireDisplayCapture& capture,
                                                              Samples& samples) {
        std::optional<Result<std::shared_ptr<CaptureStream>, std::string>> answer;
        // The one stream is read whatever it shows.
        capture.start({.display = 1,
                       .bounds = {0, 0, 1920, 1080},
                       .excludedWindow = std::nullopt,
                       .connector = "HEADLESS-1"},
                      samples.callbacks(), [&](auto result) { answer = std::move(result); });
        EXPECT_TRUE(runUntil([&] { return answer.has_value(); })) << "the capture never answered";
        return answer ? std::move(*answer) : fail(std::string("no answer"));
    }

    ManualExecutor main;
    std::size_t earlierStarts = 0;
    std::shared_ptr<std::optional<std::string>> kept =
        std::make_shared<std::optional<std::string>>();
};

// --- A back-end that casts HEADLESS-1 ------------------------------------------

TEST_F(ScreenCastTest, ALensBeforeConsentAsksNobody) {
    auto cast = consent(connect());
    ASSERT_EQ(cast->version(), 4u) << "xdg-desktop-portal 1.16's ScreenCast";
    EXPECT_EQ(cast->state(), PermissionState::notAsked);
    PipeWireDisplayCapture capture(cast);
    EXPECT_FALSE(capture.permitted());
    capture.requestPermission();  // what the magnifier calls for a lens

    Samples samples;
    auto started = start(capture, samples);
    ASSERT_FALSE(started);
    EXPECT_EQ(cast->state(), PermissionState::notAsked) << "nobody was asked";
}

TEST_F(ScreenCastTest, GrantedCastDeliversTheOutputsPixelsUntilStopped) {
    auto cast = consent(connect());
    cast->ask();
    EXPECT_EQ(cast->state(), PermissionState::asking);
    ASSERT_TRUE(runUntil([&] { return cast->state() != PermissionState::asking; }));
    ASSERT_EQ(cast->state(), PermissionState::granted);

    PipeWireDisplayCapture capture(cast);
    EXPECT_TRUE(capture.permitted());
    EXPECT_TRUE(capture.framesShowOverlay());
    Samples samples;
    auto started = start(capture, samples);
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(samples.waitForFrames(3, 10s)) << "frames: " << samples.complete();

    const FramePtr frame = samples.last();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, pictureWidth);
    EXPECT_EQ(frame->height, pictureHeight);
    ASSERT_GE(frame->stride, std::size_t(pictureWidth) * 4);
    EXPECT_EQ(pixel(*frame, 0, 0), orange);
    EXPECT_EQ(pixel(*frame, 15, 15), orange);
    EXPECT_EQ(pixel(*frame, 16, 16), background);
    EXPECT_EQ(pixel(*frame, pictureWidth - 1, pictureHeight - 1), background);
    EXPECT_TRUE(frame->requested.has_value());

    started.value()->stop();
    const std::size_t atStop = samples.complete();
    std::this_thread::sleep_for(300ms);  // frames would keep coming at up to 30 a second
    EXPECT_EQ(samples.complete(), atStop);
    EXPECT_EQ(samples.stopped(), "") << "a stop of ours is not reported as the stream's own";

    // Nothing reads the cast: it ends, so the desktop no longer shows the
    // screen as shared, and the next lens opens it again with the kept
    // token, asking nobody.
    main.runPending();
    EXPECT_EQ(cast->state(), PermissionState::granted);
    Samples again;
    auto restarted = start(capture, again);
    ASSERT_TRUE(restarted) << restarted.error();
    EXPECT_TRUE(again.waitForFrames(1, 10s));
    EXPECT_EQ(startsHere(), (std::vector<std::string>{"restore=no", "restore=yes"}));

    // A lens that comes while another reads shares its session.
    Samples third;
    auto alongside = start(capture, third);
    ASSERT_TRUE(alongside) << alongside.error();
    restarted.value()->stop();
    main.runPending();
    EXPECT_TRUE(third.waitForFrames(third.complete() + 2, 10s)) << "the cast ended under a lens";
    alongside.value()->stop();
    EXPECT_EQ(startsHere().size(), 2u);
}

// --- A back-end that keeps no consent (VARELO_CAST_PERSIST=none) ---------------

TEST_F(ScreenCastTest, WithoutATokenTheSessionStaysForTheNextLens) {
    auto cast = consent(connect());
    cast->ask();
    ASSERT_TRUE(runUntil([&] { return cast->state() != PermissionState::asking; }));
    ASSERT_EQ(cast->state(), PermissionState::granted);
    EXPECT_FALSE(kept->has_value());

    PipeWireDisplayCapture capture(cast);
    Samples samples;
    auto started = start(capture, samples);
    ASSERT_TRUE(started) << started.error();
    started.value()->stop();
    main.runPending();
    // Opening it again would ask the user: it stays open.
    Samples again;
    auto restarted = start(capture, again);
    ASSERT_TRUE(restarted) << restarted.error();
    EXPECT_TRUE(again.waitForFrames(1, 10s));
    restarted.value()->stop();
    EXPECT_EQ(startsHere(), (std::vector<std::string>{"restore=no"}));
}

TEST_F(ScreenCastTest, TheKeptTokenLetsTheNextRunCaptureWithoutAsking) {
    {
        auto cast = consent(connect());
        cast->ask();
        ASSERT_TRUE(runUntil([&] { return cast->state() == PermissionState::granted; }));
    }
    ASSERT_TRUE(kept->has_value()) << "Start gave no restore token";

    auto portal = connect();
    auto cast = consent(portal);
    EXPECT_EQ(cast->state(), PermissionState::granted) << "a kept token is consent";
    PipeWireDisplayCapture capture(cast);
    Samples samples;
    auto started = start(capture, samples);
    ASSERT_TRUE(started) << started.error();
    EXPECT_TRUE(samples.waitForFrames(1, 10s));
    started.value()->stop();
    // The portal found the consent the token stands for and handed it on.
    EXPECT_EQ(startsHere(), (std::vector<std::string>{"restore=no", "restore=yes"}));
    EXPECT_TRUE(kept->has_value()) << "the new token is kept";
}

// --- A back-end whose every Start is refused (VARELO_CAST_START=refuse) --------

TEST_F(ScreenCastTest, RefusedConsentLeavesTheLensWithoutAndNothingHangs) {
    auto cast = consent(connect());
    cast->ask();
    ASSERT_TRUE(runUntil([&] { return cast->state() != PermissionState::asking; }));
    EXPECT_EQ(cast->state(), PermissionState::refused);

    PipeWireDisplayCapture capture(cast);
    EXPECT_FALSE(capture.permitted());
    Samples samples;
    EXPECT_FALSE(start(capture, samples));
    EXPECT_EQ(startsHere().size(), 1u) << "a lens asks nobody";
}

TEST_F(ScreenCastTest, RefusedKeptTokenIsForgottenAndTheLensAsksNobody) {
    *kept = "00000000-0000-4000-8000-000000000000";
    std::weak_ptr<DesktopPortal> portalLeft;
    {
        auto portal = connect();
        portalLeft = portal;
        auto cast = consent(portal);
        EXPECT_EQ(cast->state(), PermissionState::granted);

        PipeWireDisplayCapture capture(cast);
        Samples samples;
        EXPECT_FALSE(start(capture, samples));
        EXPECT_FALSE(kept->has_value());
        EXPECT_NE(cast->state(), PermissionState::granted);
        EXPECT_EQ(startsHere().size(), 1u);
    }
    main.runPending();
    // Nothing of the refused session is left holding the portal (and its
    // bus thread, which would outlive the main executor it answers on).
    EXPECT_TRUE(portalLeft.expired());
}

TEST_F(ScreenCastTest, RefusedKeptTokenIsAskedOnceMoreWithoutItWhenTheUserAsks) {
    *kept = "00000000-0000-4000-8000-000000000000";
    auto cast = consent(connect());
    cast->ask();
    ASSERT_TRUE(runUntil([&] { return cast->state() != PermissionState::asking; }));
    EXPECT_EQ(cast->state(), PermissionState::refused);
    EXPECT_FALSE(kept->has_value());
    EXPECT_EQ(startsHere().size(), 2u) << "once with the token, once without";
}

// --- No portal on the bus (VARELO_SCREENCAST=none) -----------------------------

TEST_F(ScreenCastTest, WithoutAPortalTheCaptureIsUnavailableAtOnce) {
    auto portal = DesktopPortal::connect(main);
    ASSERT_FALSE(portal);
    EXPECT_EQ(portal.error(), DesktopPortal::Error::noPortal);

    auto cast = consent(nullptr);
    EXPECT_EQ(cast->state(), PermissionState::unavailable);
    cast->ask();
    EXPECT_EQ(cast->state(), PermissionState::unavailable);
    PipeWireDisplayCapture capture(cast);
    Samples samples;
    auto started = start(capture, samples);
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().find("no screen cast"), std::string::npos) << started.error();
}

}  // namespace
}  // namespace varelo
