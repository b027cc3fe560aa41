#pragma once

// The magnifier's capture on wlroots compositors (sway and others): the
// output of the requested display, found by its connector name, copied with
// zwlr_screencopy_manager_v1 at most 30 times a second into shared memory,
// the frames passed on from a serial executor of its own
// ("varelo.magnifier"). See ScreencopyStream.h in overlay/wayland.
//
// The compositor's copy shows everything on the output, the overlay's own
// layer surface included: nothing in the protocol leaves a surface out. So
// framesShowOverlay() is true and the lens keeps itself out of what it
// magnifies (LensFreeFrames).
//
// Permission is whether the compositor offers screencopy; there is nobody
// to ask.

#include <memory>

#include "varelo/base/IoExecutor.h"
#include "varelo/overlay/DisplayCapture.h"
#include "varelo/platform/wayland/WaylandConnection.h"

namespace varelo {

class ScreencopyDisplayCapture final : public DisplayCapture {
public:
    // How long finding the output may take before the start gives up.
    static constexpr Duration setUpLimit = std::chrono::seconds(2);

    // On the connection's executor, which is the main one.
    explicit ScreencopyDisplayCapture(std::shared_ptr<WaylandConnection> connection);

    bool permitted() override;
    void requestPermission() override {}
    void start(const CaptureRequest& request, CaptureCallbacks callbacks, Started started) override;
    [[nodiscard]] bool framesShowOverlay() const override { return true; }

private:
    std::shared_ptr<WaylandConnection> connection_;
    // Shared with the streams, which may outlive the capture.
    std::shared_ptr<SerialExecutor> executor_;
};

}  // namespace varelo
