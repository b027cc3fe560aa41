#pragma once

// Stand-ins for what surrounds the application model in the benchmarks: an
// overlay surface that paints nothing, a capture without permission, a slide
// driver that always succeeds and a monitor that never polls. The figures
// measured among them are the model's, the overlay controller's and the
// link's own.

#include "varelo/control/PresentationMonitor.h"
#include "varelo/control/SlideDriver.h"
#include "varelo/overlay/DisplayCapture.h"
#include "varelo/overlay/OverlaySurface.h"

namespace varelo::bench {

class Surface final : public OverlaySurface {
public:
    Size size() const override { return {1920, 1080}; }
    void orderFront() override {}
    void orderOut() override {}
    bool shown() const override { return true; }
    std::optional<std::uint64_t> windowNumber() const override { return 1; }
    void invalidate(const Rect&) override {}
};

class Surfaces final : public OverlaySurfaceFactory {
public:
    std::unique_ptr<OverlaySurface> createSurface(const DisplayDescription&,
                                                  const OverlayScene&) override {
        return std::make_unique<Surface>();
    }
};

class Capture final : public DisplayCapture {
public:
    bool permitted() override { return false; }
    void requestPermission() override {}
    void start(const CaptureRequest&, CaptureCallbacks, Started) override {}
};

class Driver final : public SlideDriver {
public:
    Target target() override {
        return {PresentationApp::impress,
                RunningApplication{"libreoffice-impress", "Impress", 1, 1}, "Impress"};
    }
    bool perform(SlideCommand) override { return true; }
    bool runAction(const SlideAction&, const Target&) override { return true; }
    std::optional<PresentationApp> override() const override { return std::nullopt; }
    void setOverride(std::optional<PresentationApp>) override {}
    bool lastIsPlaying() const override { return false; }
    void setLastIsPlaying(bool) override {}
};

class Monitor final : public PresentationMonitor {
public:
    void start(TargetProvider) override {}
    void stop() override {}
    void pollSoon() override {}
    bool automationDenied() const override { return false; }
    void setOnReading(ReadingHandler) override {}
};

}  // namespace varelo::bench
