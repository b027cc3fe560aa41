#include "varelo/overlay/LensFreeFrames.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace varelo {

void LensFreeFrames::lensAt(TimePoint at, std::optional<Rect> area) {
    if (area && area->empty()) {
        area.reset();
    }
    if (!shown_.empty() && shown_.back().area == area) {
        return;
    }
    shown_.push_back({at, area});
    // An entry matters while the one after it began within the history.
    while (shown_.size() > 1 && shown_[1].from < at - history) {
        shown_.pop_front();
    }
}

std::vector<Rect> LensFreeFrames::lensAreas(TimePoint from, TimePoint to) const {
    std::vector<Rect> areas;
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        const bool endedBefore = i + 1 < shown_.size() && shown_[i + 1].from < from;
        // The oldest entry kept stands for everything before it too.
        const bool startedAfter = i > 0 && shown_[i].from > to;
        if (!endedBefore && !startedAfter && shown_[i].area) {
            areas.push_back(*shown_[i].area);
        }
    }
    return areas;
}

std::shared_ptr<LensFreeFrames::Picture> LensFreeFrames::target(std::size_t bytes) {
    // The spare, unless a frame of it is still held: then a new one.
    if (!spare_ || spare_.use_count() > 1 || spare_->pixels.size() != bytes) {
        spare_ = std::make_shared<Picture>();
        spare_->pixels.resize(bytes);
    }
    return spare_;
}

FramePtr LensFreeFrames::refresh(const CapturedFrame& frame, TimePoint now) {
    const int width = frame.width;
    const int height = frame.height;
    if (frame.pixels == nullptr || width <= 0 || height <= 0) {
        return nullptr;
    }
    if (width != width_ || height != height_) {
        current_.reset();  // a new size: nothing earlier fits
        width_ = width;
        height_ = height;
    }
    const std::size_t stride = std::size_t(width) * 4;
    auto picture = target(stride * std::size_t(height));

    // The lens's areas in pixels, widened by one for the rounding.
    struct Box {
        int left, top, right, bottom;
    };
    std::vector<Box> boxes;
    const TimePoint asked = frame.requested.value_or(now);
    for (const Rect& a : lensAreas(asked - lensLag, now)) {
        const Box box{std::max(0, int(std::floor(a.x * width)) - 1),
                      std::max(0, int(std::floor(a.y * height)) - 1),
                      std::min(width, int(std::ceil(a.right() * width)) + 1),
                      std::min(height, int(std::ceil(a.top() * height)) + 1)};
        if (box.left < box.right && box.top < box.bottom) {
            boxes.push_back(box);
        }
    }

    std::vector<Span> kept;
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* live = frame.pixels + std::size_t(row) * frame.stride;
        std::uint8_t* out = picture->pixels.data() + std::size_t(row) * stride;
        const std::uint8_t* before =
            current_ ? current_->pixels.data() + std::size_t(row) * stride : nullptr;
        kept.clear();
        for (const Box& b : boxes) {
            if (row >= b.top && row < b.bottom) {
                kept.push_back({b.left, b.right});
            }
        }
        std::sort(kept.begin(), kept.end(),
                  [](const Span& l, const Span& r) { return l.from < r.from; });
        int x = 0;
        auto copyLive = [&](int to) {
            if (to > x) {
                std::memcpy(out + std::size_t(x) * 4, live + std::size_t(x) * 4,
                            std::size_t(to - x) * 4);
            }
        };
        for (const Span& span : kept) {
            copyLive(span.from);
            const int from = std::max(x, span.from);
            if (span.to > from) {
                if (before != nullptr) {
                    std::memcpy(out + std::size_t(from) * 4, before + std::size_t(from) * 4,
                                std::size_t(span.to - from) * 4);
                } else {
                    for (int i = from; i < span.to; ++i) {
                        std::memcpy(out + std::size_t(i) * 4, unknown_.data(), 4);
                    }
                }
                x = span.to;
            }
        }
        copyLive(width);
    }

    spare_ = std::move(current_);
    current_ = picture;
    auto clean = std::make_shared<CapturedFrame>();
    clean->width = width;
    clean->height = height;
    clean->stride = stride;
    clean->pixels = picture->pixels.data();
    clean->storage = picture;
    clean->requested = frame.requested;
    return clean;
}

void LensFreeFrames::reset() {
    current_.reset();
    spare_.reset();
    width_ = 0;
    height_ = 0;
}

}  // namespace varelo
