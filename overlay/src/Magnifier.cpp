#include "varelo/overlay/Magnifier.h"

#include <algorithm>

namespace varelo {

std::shared_ptr<Magnifier> Magnifier::create(Executor& main, DisplayCapture& capture,
                                             DisplayService& displays) {
    return std::shared_ptr<Magnifier>(new Magnifier(main, capture, displays));
}

void Magnifier::start(std::uint32_t display, std::optional<std::uint64_t> excludedWindow) {
    stopWork_.cancel();
    wanted_ = Wanted{display, excludedWindow};
    if (starting_) {
        // The capture being set up is checked against wanted_ once it runs.
        return;
    }
    if (stream_) {
        if (capturing_ == wanted_) {
            return;  // it goes on serving the lens
        }
        // Another display, or a new overlay window that the running capture
        // would show: start over.
        auto old = std::move(stream_);
        old->stop();
    }
    if (!capture_.permitted()) {
        capture_.requestPermission();
        if (onPermissionNeeded) {
            onPermissionNeeded();
        }
        return;
    }
    starting_ = true;
    main_.post([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->startStream();
        }
    });
}

void Magnifier::startStream() {
    if (!wanted_) {
        starting_ = false;  // stopped before the set-up began
        return;
    }
    const auto displays = displays_.displays();
    const auto found = std::find_if(displays.begin(), displays.end(),
                                    [&](const auto& d) { return d.id == wanted_->display; });
    if (found == displays.end()) {
        starting_ = false;  // a display that is gone: the lens keeps its background
        return;
    }
    const std::uint64_t generation = ++generation_;
    capturing_ = wanted_;
    CaptureRequest request{found->id, found->bounds, wanted_->excludedWindow, found->connector};

    CaptureCallbacks callbacks;
    Executor* main = &main_;
    callbacks.onSample = [main, weak = weak_from_this(), generation](FrameStatus status,
                                                                     FramePtr frame) {
        // Idle, blank and broken samples carry nothing to show.
        if (status != FrameStatus::complete || !frame) {
            return;
        }
        main->post([weak, generation, frame = std::move(frame)]() mutable {
            if (auto self = weak.lock()) {
                self->deliver(generation, std::move(frame));
            }
        });
    };
    callbacks.onStopped = [main, weak = weak_from_this(), generation](const std::string& reason) {
        Logger{"magnifier"}.error("stopped: {}", reason);
        main->post([weak, generation] {
            if (auto self = weak.lock()) {
                self->streamStopped(generation);
            }
        });
    };
    capture_.start(request, std::move(callbacks),
                   [weak = weak_from_this(), generation](auto result) {
                       if (auto self = weak.lock()) {
                           self->streamStarted(generation, std::move(result));
                       } else if (result) {
                           result.value()->stop();
                       }
                   });
}

void Magnifier::streamStarted(std::uint64_t generation,
                              Result<std::shared_ptr<CaptureStream>, std::string> result) {
    if (generation != generation_) {
        if (result) {
            result.value()->stop();
        }
        return;
    }
    starting_ = false;
    if (!result) {
        log_.error("capture: {}", result.error());
        capturing_.reset();
        return;
    }
    stream_ = std::move(result).value();
    if (!wanted_) {
        // Stopped while it was being set up: a capture nobody wants would
        // run until the next lens.
        stopNow();
        return;
    }
    if (capturing_ != wanted_) {
        // The lens moved to another display (or window) meanwhile.
        const Wanted now = *wanted_;
        stream_->stop();
        stream_.reset();
        start(now.display, now.excludedWindow);
    }
}

void Magnifier::streamStopped(std::uint64_t generation) {
    // A report of an earlier capture leaves the current one alone.
    if (generation == generation_ && stream_) {
        stream_.reset();
        capturing_.reset();
    }
}

void Magnifier::deliver(std::uint64_t generation, FramePtr frame) {
    // Frames still on their way from a capture that was stopped or replaced
    // are not shown.
    if (generation != generation_ || !wanted_) {
        return;
    }
    if (onFrame) {
        onFrame(std::move(frame));
    }
}

void Magnifier::scheduleStop() {
    stopWork_.cancel();
    stopWork_ = main_.postAfter(keepAlive, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->stopNow();
        }
    });
}

void Magnifier::stopNow() {
    stopWork_.cancel();
    wanted_.reset();
    capturing_.reset();
    if (auto stream = std::move(stream_)) {
        stream->stop();
    }
}

}  // namespace varelo
