// The decisions of the screen-cast capture that need no desktop: how many
// of a producer's frames pass the 30-a-second pace, and which of a cast's
// streams shows the display asked for.

#include <gtest/gtest.h>

#include "FramePacer.h"
#include "varelo/overlay/PipeWireDisplayCapture.h"

namespace varelo {
namespace {

using namespace std::chrono_literals;

struct PaceCase {
    const char* name;
    Duration spacing;    // between the producer's frames
    Duration jitter;     // added to every other frame
    std::size_t passed;  // of 120 frames
};

class FramePacerTest : public ::testing::TestWithParam<PaceCase> {};

TEST_P(FramePacerTest, PassesAtMostThirtyASecond) {
    const PaceCase& c = GetParam();
    FramePacer pacer(std::chrono::nanoseconds(33'333'334));
    TimePoint now{};
    std::vector<TimePoint> passed;
    for (int i = 0; i < 120; ++i) {
        const TimePoint arrival = now + (i % 2 == 1 ? c.jitter : Duration::zero());
        if (pacer.admit(arrival)) {
            passed.push_back(arrival);
        }
        now += c.spacing;
    }
    EXPECT_EQ(passed.size(), c.passed);
    // Over any second, no more than 30 (and the one that opens the next).
    for (std::size_t i = 0; i + 31 < passed.size(); ++i) {
        EXPECT_GE(passed[i + 31] - passed[i], 1s) << "from frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Producers, FramePacerTest,
                         ::testing::Values(
                             // A producer at 60 a second: every other frame.
                             PaceCase{"sixty", 16'666'667ns, 0ns, 60},
                             // At 30 a second with a few milliseconds of jitter either way:
                             // nothing lost.
                             PaceCase{"thirtyEarly", 33'333'333ns, -4ms, 120},
                             PaceCase{"thirtyLate", 33'333'333ns, 4ms, 120},
                             // At 144 a second, 0.83 s of it: one every 33 ms.
                             PaceCase{"fast", 6'944'444ns, 0ns, 26},
                             // Slower than the pace: every frame.
                             PaceCase{"slow", 100ms, 0ns, 120}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(FramePacer, APauseEarnsNoBurst) {
    FramePacer pacer(33ms);
    TimePoint now{};
    ASSERT_TRUE(pacer.admit(now));
    now += 5s;
    EXPECT_TRUE(pacer.admit(now));
    EXPECT_FALSE(pacer.admit(now + 1ms));
    EXPECT_FALSE(pacer.admit(now + 20ms));
    EXPECT_TRUE(pacer.admit(now + 30ms));
}

TEST(CastStreamChoice, TheStreamShowingTheDisplayElseTheOnlyOne) {
    const CastStream left{.node = 40, .bounds = DisplayBounds{0, 0, 1920, 1080}};
    const CastStream right{.node = 41, .bounds = DisplayBounds{1920, 0, 2560, 1440}};
    const CastStream unplaced{.node = 42, .bounds = std::nullopt};
    const auto request = [](DisplayBounds bounds) {
        return CaptureRequest{
            .display = 7, .bounds = bounds, .excludedWindow = {}, .connector = ""};
    };
    const auto chosen = [&](std::vector<CastStream> streams, DisplayBounds bounds) {
        const auto found = PipeWireDisplayCapture::streamFor(streams, request(bounds));
        return found ? std::optional<std::uint32_t>(found->node) : std::nullopt;
    };
    EXPECT_EQ(chosen({left, right}, {1920, 0, 2560, 1440}), 41u);
    EXPECT_EQ(chosen({left, right}, {0, 0, 1920, 1080}), 40u);
    // Two streams, neither where the display is: none is guessed.
    EXPECT_EQ(chosen({left, right}, {0, 0, 1280, 720}), std::nullopt);
    EXPECT_EQ(chosen({left, unplaced}, {0, 0, 1280, 720}), std::nullopt);
    // The one stream the user chose, wherever it is or whether it says.
    EXPECT_EQ(chosen({right}, {0, 0, 1920, 1080}), 41u);
    EXPECT_EQ(chosen({unplaced}, {0, 0, 1920, 1080}), 42u);
    EXPECT_EQ(chosen({}, {0, 0, 1920, 1080}), std::nullopt);
}

}  // namespace
}  // namespace varelo
