#pragma once

// The screen capture behind the magnifier: a stream of frames of one
// display at its native resolution, at most 30 a second, leaving out one
// window (the overlay's own) where the platform can. X11DisplayCapture and
// ScreencopyDisplayCapture (wlroots compositors) realise it; tests use a
// fake.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "varelo/base/Result.h"
#include "varelo/overlay/CapturedFrame.h"
#include "varelo/platform/DisplayDescription.h"

namespace varelo {

// What the capture says of one captured sample. Only complete frames may
// be shown; the others (nothing changed, nothing to show, a grab that failed
// part way) carry no usable picture.
enum class FrameStatus { complete, idle, blank, incomplete };

struct CaptureRequest {
    std::uint32_t display = 0;
    // The display's area in desktop pixels, which are its native pixels.
    DisplayBounds bounds;
    // The window left out of every frame.
    std::optional<std::uint64_t> excludedWindow;
    // The connector the display is on ("HDMI-1"), where it has one.
    std::string connector{};

    bool operator==(const CaptureRequest&) const = default;
};

struct CaptureCallbacks {
    // Each captured sample, on the capture's own executor; the frame is null
    // unless the status is complete.
    std::function<void(FrameStatus, FramePtr)> onSample;
    // The stream stopped by itself, with the reason; from any thread.
    std::function<void(const std::string&)> onStopped;
};

class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    // Stops the capture soon, ignoring any failure; no sample follows the
    // stop's completion. Safe to call more than once.
    virtual void stop() = 0;
};

class DisplayCapture {
public:
    using Started = std::function<void(Result<std::shared_ptr<CaptureStream>, std::string>)>;

    virtual ~DisplayCapture() = default;

    // Whether the host may capture the screen, answered at once.
    [[nodiscard]] virtual bool permitted() = 0;
    // Asks the desktop for the permission where it can ask; the answer comes
    // through a later permitted().
    virtual void requestPermission() = 0;
    // Sets up a capture and reports, on the main executor, the running
    // stream or why there is none. Setting up may take a while.
    virtual void start(const CaptureRequest& request, CaptureCallbacks callbacks,
                       Started started) = 0;
    // Whether the frames show the overlay too: a capture that cannot leave
    // the overlay's window out (Wayland's screencopy) says so, and the lens
    // then keeps itself out of what it magnifies.
    [[nodiscard]] virtual bool framesShowOverlay() const { return false; }
};

}  // namespace varelo
