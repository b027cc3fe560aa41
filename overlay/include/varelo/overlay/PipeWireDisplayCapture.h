#pragma once

// The magnifier's capture through the desktop's screen cast: a PipeWire
// stream of the monitor the user agreed to share (ScreenCastConsent), read
// on PipeWire's own thread and converted into frames on a serial executor
// of its own ("varelo.magnifier"), at most 30 a second. See PipeWireStream.h
// in overlay/pipewire.
//
// Of the cast's streams, the one whose position and size are the requested
// display's is read; a cast of a single stream is read whatever it shows
// (the desktop may not say where it is, and the user chose it).
//
// The cast shows everything on the monitor, the overlay included: the
// desktop gives no way to leave a window out. So framesShowOverlay() is true
// and the lens keeps itself out of what it magnifies (LensFreeFrames).
//
// Permission is the consent: a lens never asks for it (requestPermission()
// does nothing, and the phone hears that the permission is missing); the
// permission card and the welcome window ask through the permission
// service.

#include <memory>

#include "varelo/base/IoExecutor.h"
#include "varelo/overlay/DisplayCapture.h"
#include "varelo/overlay/ScreenCastConsent.h"

namespace varelo {

class PipeWireDisplayCapture final : public DisplayCapture {
public:
    // On the consent's executor, which is the main one.
    explicit PipeWireDisplayCapture(std::shared_ptr<ScreenCastConsent> consent);

    bool permitted() override;
    void requestPermission() override {}
    void start(const CaptureRequest& request, CaptureCallbacks callbacks, Started started) override;
    [[nodiscard]] bool framesShowOverlay() const override { return true; }

    // The stream of `streams` that shows the display; none when no stream
    // is known to show it.
    [[nodiscard]] static std::optional<CastStream> streamFor(const std::vector<CastStream>& streams,
                                                             const CaptureRequest& request);

private:
    std::shared_ptr<ScreenCastConsent> consent_;
    // Shared with the streams, which may outlive the capture.
    std::shared_ptr<SerialExecutor> executor_;
};

}  // namespace varelo
