#pragma once

// Lets through at most one frame per interval over any stretch of time.
// Each frame let through takes a slot, one interval after the slot before;
// a frame up to a quarter interval early for its slot still gets it, so a
// producer at the same pace with some jitter loses nothing, while one
// running faster loses the surplus. A frame late by more than half an
// interval moves the slots along, so a pause earns no burst after it.

#include <algorithm>

#include "varelo/base/Executor.h"

namespace varelo {

class FramePacer {
public:
    explicit FramePacer(Duration interval) : interval_(interval) {}

    // Whether the frame arriving at `now` is passed on.
    [[nodiscard]] bool admit(TimePoint now) {
        if (started_ && now < due_ - interval_ / 4) {
            return false;
        }
        const TimePoint slot = started_ ? std::max(due_, now - interval_ / 2) : now;
        due_ = slot + interval_;
        started_ = true;
        return true;
    }

private:
    Duration interval_;
    TimePoint due_{};
    bool started_ = false;
};

}  // namespace varelo
