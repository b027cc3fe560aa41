#pragma once

// The picture the lens magnifies where the capture cannot leave the overlay
// out (Wayland's screencopy copies the output as shown, lens and all): a
// clean picture of the display, refreshed from each captured frame except
// where the lens may be drawn in that frame, which keeps its earlier pixels.
// A lens magnifying a copy of itself would show a lens in a lens in a lens.
//
// Where the lens may be: every area it covered from `lensLag` before the
// frame was asked until the frame arrived, since the frame can show the lens
// as it was drawn a frame or two before the copy. The caller widens the
// areas by the lens's shadow and ring.
//
// What the audience sees: outside the lens everything stays live. The lens
// magnifies the centre of what it covers, and that always lies under the
// lens itself, so it shows the display as it was just before the lens came
// over it: moving the lens reveals the slide as it was, and a slide change
// under a lens that stays still shows in the lens only once the lens moves
// (or is put away and brought back, 0.15 s later). A new capture's first
// frame is taken before the lens shows (OverlayController holds the lens
// back for it, at most 0.25 s); what no clean frame has shown is the lens's
// own dark background. For pointing at a still slide that is good enough,
// and far better than a capture notice; a video under a resting lens
// freezes.
//
// Main executor only. Frames handed out stay unchanged while held.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "varelo/base/Executor.h"
#include "varelo/overlay/CapturedFrame.h"
#include "varelo/overlay/Geometry.h"

namespace varelo {

class LensFreeFrames {
public:
    // How long after it moves on the lens may still show in a frame.
    static constexpr Duration lensLag = std::chrono::milliseconds(150);
    // How much of the lens's past is kept for frames that arrive late.
    static constexpr Duration history = std::chrono::seconds(2);

    // `unknown` fills what no clean frame has shown yet, blue first.
    explicit LensFreeFrames(std::array<std::uint8_t, 4> unknown = {26, 26, 26, 255})
        : unknown_(unknown) {}

    // From `at` on, the lens covers `area` (fractions of the display from
    // its top-left corner), or nothing.
    void lensAt(TimePoint at, std::optional<Rect> area);
    // A captured frame, arriving at `now`: the clean picture refreshed from
    // it. A frame that does not say when it was asked counts as asked now.
    [[nodiscard]] FramePtr refresh(const CapturedFrame& frame, TimePoint now);
    // Forgets the picture (another display); the lens's past stays.
    void reset();

private:
    struct Span {
        int from;
        int to;  // one past the last pixel
    };
    struct Picture {
        std::vector<std::uint8_t> pixels;
    };

    [[nodiscard]] std::vector<Rect> lensAreas(TimePoint from, TimePoint to) const;
    [[nodiscard]] std::shared_ptr<Picture> target(std::size_t bytes);

    std::array<std::uint8_t, 4> unknown_;
    struct Shown {
        TimePoint from;
        std::optional<Rect> area;
    };
    // In time order; the last is where the lens is now.
    std::deque<Shown> shown_;
    // Two pictures, so that the one a frame still holds is never written.
    std::shared_ptr<Picture> current_;
    std::shared_ptr<Picture> spare_;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace varelo
