#pragma once

// Doubles for what the overlay drives: a surface that records what it is
// asked, and a capture whose streams the test starts, feeds and fails.

#include <string>
#include <vector>

#include "varelo/base/Executor.h"
#include "varelo/overlay/DisplayCapture.h"
#include "varelo/overlay/OverlaySurface.h"

namespace varelo::testing {

class FakeSurface final : public OverlaySurface {
public:
    FakeSurface(DisplayDescription display, int* alive, std::uint64_t number)
        : display_(std::move(display)), alive_(alive), number_(number) {
        ++*alive_;
    }
    ~FakeSurface() override { --*alive_; }

    Size size() const override {
        return {double(display_.bounds.width), double(display_.bounds.height)};
    }
    void orderFront() override { shown_ = true; }
    void orderOut() override { shown_ = false; }
    bool shown() const override { return shown_; }
    std::optional<std::uint64_t> windowNumber() const override { return number_; }
    void invalidate(const Rect& area) override { invalidated.push_back(area); }

    const DisplayDescription& display() const { return display_; }
    std::vector<Rect> invalidated;

private:
    DisplayDescription display_;
    int* alive_;
    std::uint64_t number_;
    bool shown_ = false;
};

class FakeSurfaceFactory final : public OverlaySurfaceFactory {
public:
    std::unique_ptr<OverlaySurface> createSurface(const DisplayDescription& display,
                                                  const OverlayScene&) override {
        ++created;
        if (failing) {
            return nullptr;
        }
        auto surface = std::make_unique<FakeSurface>(display, &alive, 7000 + created);
        last = surface.get();
        return surface;
    }
    std::optional<NoDrawing> noDrawing() const override { return refusal; }
    // Why the desktop has nothing to draw on, when the test says so.
    std::optional<NoDrawing> refusal;
    // The desktop can draw, but no surface comes (as when no output shows
    // the display).
    bool failing = false;
    int created = 0;
    int alive = 0;
    FakeSurface* last = nullptr;
};

class FakeStream final : public CaptureStream {
public:
    void stop() override { ++stops; }
    int stops = 0;
};

// Each start is kept until the test answers it with succeed() or fail().
class FakeCapture final : public DisplayCapture {
public:
    explicit FakeCapture(Executor& main) : main_(main) {}

    bool permitted() override { return allowed; }
    void requestPermission() override { ++permissionRequests; }
    bool framesShowOverlay() const override { return showsOverlay; }
    void start(const CaptureRequest& request, CaptureCallbacks callbacks,
               Started started) override {
        starts.push_back({request, std::move(callbacks), std::move(started)});
    }

    struct Start {
        CaptureRequest request;
        CaptureCallbacks callbacks;
        Started started;
    };

    // Answers the start with a stream, on the main executor as a real
    // capture does.
    std::shared_ptr<FakeStream> succeed(std::size_t index) {
        auto stream = std::make_shared<FakeStream>();
        main_.post([started = starts.at(index).started, stream] {
            started(std::shared_ptr<CaptureStream>(stream));
        });
        return stream;
    }
    void fail(std::size_t index, std::string reason) {
        main_.post([started = starts.at(index).started, reason] { started(varelo::fail(reason)); });
    }
    // A sample as the capture's own executor would deliver it.
    void sample(std::size_t index, FrameStatus status, FramePtr frame) {
        starts.at(index).callbacks.onSample(status, std::move(frame));
    }

    bool allowed = true;
    // Frames show the overlay too, as on Wayland.
    bool showsOverlay = false;
    int permissionRequests = 0;
    std::vector<Start> starts;

private:
    Executor& main_;
};

}  // namespace varelo::testing
