#pragma once

// What a capture's executor passed on, for the test thread to read. Only
// the last complete frame is kept, so that the capture has buffers to copy
// into.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

#include "varelo/overlay/DisplayCapture.h"

namespace varelo::test {

class CaptureSamples {
public:
    CaptureCallbacks callbacks() {
        CaptureCallbacks c;
        c.onSample = [this](FrameStatus status, FramePtr frame) {
            std::lock_guard lock(mutex_);
            if (status == FrameStatus::complete) {
                ++complete_;
                last_ = std::move(frame);
            }
            changed_.notify_all();
        };
        c.onStopped = [this](const std::string& why) {
            std::lock_guard lock(mutex_);
            stopped_ = why;
        };
        return c;
    }
    std::size_t complete() {
        std::lock_guard lock(mutex_);
        return complete_;
    }
    FramePtr last() {
        std::lock_guard lock(mutex_);
        return last_;
    }
    void dropLast() {
        std::lock_guard lock(mutex_);
        last_.reset();
    }
    // Waits until `count` complete frames have come; false after `limit`.
    bool waitForFrames(std::size_t count, Duration limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return complete_ >= count; });
    }
    // Waits a little for the capture's executor to pass something on.
    void settle() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
    // Why the capture stopped by itself; empty while it has not.
    std::string stopped() {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t complete_ = 0;
    FramePtr last_;
    std::string stopped_;
};

}  // namespace varelo::test
