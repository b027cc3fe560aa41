#pragma once

// Lets through at most one frame per interval over any stretch of time.
// Each frame let through takes a slot, one interval after the slot before;
// a frame up to a quarter interval early or late for its slot still gets
// it, so a producer at the same pace with some jitter loses nothing, while
// one running faster loses the surplus. A frame later than that starts the
// slots afresh at its own time, so a pause earns no burst after it. No two
// frames pass closer than half an interval.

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
        const TimePoint slot = started_ && now - due_ <= interval_ / 4 ? due_ : now;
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
