// The clean picture behind a lens that the capture copies along with the
// screen. Frames are made by hand: a "display" of one colour per slide, with
// the lens drawn into it where a compositor would have shown it, a frame or
// two late.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "ShmPixels.h"
#include "varelo/overlay/LensFreeFrames.h"

namespace varelo {
namespace {

using namespace std::chrono_literals;
using Colour = std::array<std::uint8_t, 4>;  // blue first

constexpr int width = 200;
constexpr int height = 100;
constexpr Colour slideA{10, 20, 30, 255};
constexpr Colour slideB{40, 50, 60, 255};
constexpr Colour lensInk{1, 2, 250, 255};
constexpr Colour unknown{26, 26, 26, 255};

Colour at(const CapturedFrame& frame, int x, int y) {
    const std::uint8_t* p = frame.pixels + std::size_t(y) * frame.stride + std::size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// A lens 20 px wide at (x, y), top-left, in fractions of the display.
Rect lensRect(int x, int y) {
    return {double(x) / width, double(y) / height, 20.0 / width, 20.0 / height};
}

// The display showing `slide`, with the lens drawn where `drawn` says.
struct FakeScreen {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(std::size_t(width) * height * 4);

    CapturedFrame shot(Colour slide, std::optional<std::pair<int, int>> drawn,
                       TimePoint requested) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const bool lens = drawn && x >= drawn->first && x < drawn->first + 20 &&
                                  y >= drawn->second && y < drawn->second + 20;
                const Colour& c = lens ? lensInk : slide;
                std::copy(c.begin(), c.end(), pixels.begin() + (std::ptrdiff_t(y) * width + x) * 4);
            }
        }
        CapturedFrame frame;
        frame.width = width;
        frame.height = height;
        frame.stride = std::size_t(width) * 4;
        frame.pixels = pixels.data();
        frame.requested = requested;
        return frame;
    }
};

bool showsLens(const CapturedFrame& frame) {
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            if (at(frame, x, y) == lensInk) {
                return true;
            }
        }
    }
    return false;
}

TEST(LensFreeFramesTest, ALensNeverAppearsInItselfHoweverItMoves) {
    LensFreeFrames clean;
    FakeScreen screen;
    TimePoint now{};
    // A clean frame before the lens comes, then the lens at 60 moves a
    // second along a zigzag, each frame showing it where it was 1 or 2
    // moves before the frame was asked (the compositor's lag).
    FramePtr picture = clean.refresh(screen.shot(slideA, std::nullopt, now), now);
    std::vector<std::pair<int, int>> path;
    for (int i = 0; i < 120; ++i) {
        path.push_back({(i * 7) % 180, (i * 13) % 80});  // jumps as well as steps
    }
    for (std::size_t i = 0; i < path.size(); ++i) {
        now += 16ms;
        clean.lensAt(now, lensRect(path[i].first, path[i].second));
        if (i % 2 == 1) {
            const auto drawn = path[i - 1 - (i / 2) % 2];
            const TimePoint asked = now - 10ms;
            picture = clean.refresh(screen.shot(slideA, drawn, asked), now + 8ms);
            ASSERT_FALSE(showsLens(*picture)) << "frame " << i;
        }
    }
    // Put away: it may still show in frames for a while, never in the picture.
    now += 16ms;
    clean.lensAt(now, std::nullopt);
    picture = clean.refresh(screen.shot(slideA, path.back(), now), now + 5ms);
    EXPECT_FALSE(showsLens(*picture));
    // Long gone, and the next frame is the screen as it is.
    now += 200ms;
    picture = clean.refresh(screen.shot(slideB, std::nullopt, now), now);
    EXPECT_EQ(at(*picture, path.back().first + 10, path.back().second + 10), slideB);
}

TEST(LensFreeFramesTest, OutsideTheLensTheScreenStaysLiveInsideItKeepsWhatWasThere) {
    LensFreeFrames clean;
    FakeScreen screen;
    TimePoint now{};
    auto picture = clean.refresh(screen.shot(slideA, std::nullopt, now), now);
    clean.lensAt(now + 1ms, lensRect(50, 40));
    now += 1s;
    // The slide changes under a lens that stays still.
    picture = clean.refresh(screen.shot(slideB, std::pair{50, 40}, now), now + 20ms);
    EXPECT_EQ(at(*picture, 10, 10), slideB);
    EXPECT_EQ(at(*picture, 150, 90), slideB);
    EXPECT_EQ(at(*picture, 60, 50), slideA);  // what the lens covers, as it was
    // The lens moves off: where it was shows the new slide once it has
    // been gone longer than its lag.
    clean.lensAt(now + 30ms, lensRect(120, 10));
    picture = clean.refresh(screen.shot(slideB, std::pair{120, 10}, now + 40ms), now + 60ms);
    EXPECT_EQ(at(*picture, 60, 50), slideA);
    picture = clean.refresh(screen.shot(slideB, std::pair{120, 10}, now + 300ms), now + 320ms);
    EXPECT_EQ(at(*picture, 60, 50), slideB);
    EXPECT_EQ(at(*picture, 130, 20), slideB);  // it came from a place already clean
}

TEST(LensFreeFramesTest, WhatNoCleanFrameShowedIsTheLensBackground) {
    LensFreeFrames clean;
    FakeScreen screen;
    const TimePoint now{};
    clean.lensAt(now, lensRect(0, 0));  // there before the capture's first frame
    const auto picture = clean.refresh(screen.shot(slideA, std::pair{0, 0}, now), now);
    EXPECT_EQ(at(*picture, 5, 5), unknown);
    EXPECT_EQ(at(*picture, 100, 50), slideA);
}

TEST(LensFreeFramesTest, APictureStillHeldIsNeverWrittenAgain) {
    LensFreeFrames clean;
    FakeScreen screen;
    TimePoint now{};
    const FramePtr first = clean.refresh(screen.shot(slideA, std::nullopt, now), now);
    FramePtr later;
    for (int i = 0; i < 3; ++i) {
        now += 40ms;
        later = clean.refresh(screen.shot(slideB, std::nullopt, now), now);
    }
    EXPECT_EQ(at(*first, 100, 50), slideA);
    EXPECT_EQ(at(*later, 100, 50), slideB);
    EXPECT_NE(first->pixels, later->pixels);
}

// The compositor's buffers into a frame's order: pixels checked, not sizes.
TEST(ShmPixelsTest, RowsComeTopDownAndBlueFirst) {
    // Two by two: red, green / blue, white, in each source layout.
    const std::array<std::uint8_t, 16> blueFirstTopDown{0,   0, 255, 255, 0,   255, 0,   255,
                                                        255, 0, 0,   255, 255, 255, 255, 255};
    const std::array<std::uint8_t, 16> redFirstBottomUp{0,   0, 255, 255, 255, 255, 255, 255,
                                                        255, 0, 0,   255, 0,   255, 0,   255};
    struct Case {
        std::uint32_t format;
        Rows rows;
        const std::array<std::uint8_t, 16>& source;
    };
    for (const Case& c : {Case{0 /* ARGB8888 */, Rows::topDown, blueFirstTopDown},
                          Case{1 /* XRGB8888 */, Rows::topDown, blueFirstTopDown},
                          Case{0x34324258 /* XBGR8888 */, Rows::bottomUp, redFirstBottomUp},
                          Case{0x34324241 /* ABGR8888 */, Rows::bottomUp, redFirstBottomUp}}) {
        const auto order = channelOrder(c.format);
        ASSERT_TRUE(order) << c.format;
        std::array<std::uint8_t, 16> out{};
        copyAsFrame(c.source.data(), 8, *order, c.rows, 2, 2, out.data(), 8);
        EXPECT_EQ(out, blueFirstTopDown) << c.format;
    }
    EXPECT_FALSE(channelOrder(0x36314752 /* RGB565 */));
}

}  // namespace
}  // namespace varelo
