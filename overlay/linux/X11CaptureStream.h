#pragma once

// One running capture of a display on X11, on the magnifier's executor.
//
// The overlay's window must stay out of the frames, and a grab of the root
// window always contains it. So each frame is put together from the
// windows themselves, bottom to top, from the highest one that covers the
// whole display: with compositing every window keeps its own picture, which
// MIT-SHM reads without what lies above it. Without a compositing manager
// the capture asks the X server to keep those pictures itself (automatic
// redirection of the root's children, released when the capture stops).

#include <xcb/xcb.h>

#include <atomic>
#include <memory>

#include "ShmFramePool.h"
#include "varelo/base/IoExecutor.h"
#include "varelo/overlay/DisplayCapture.h"
#include "varelo/platform/x11/X11Connection.h"

namespace varelo {

class X11CaptureStream final : public CaptureStream,
                               public std::enable_shared_from_this<X11CaptureStream> {
public:
    static constexpr Duration frameInterval = std::chrono::nanoseconds(33'333'334);  // 30 a second
    // One frame being captured, one on its way, one in the lens.
    static constexpr std::size_t poolSize = 3;

    // Whether frames come by themselves, or only from captureOnce().
    enum class Timing { everyFrameInterval, onRequest };

    // On the executor: connects and prepares; the first frame follows.
    static Result<std::shared_ptr<X11CaptureStream>, std::string> open(
        std::shared_ptr<SerialExecutor> executor, const std::string& displayName,
        const CaptureRequest& request, CaptureCallbacks callbacks,
        Timing timing = Timing::everyFrameInterval);
    ~X11CaptureStream() override;

    void stop() override;

    // Captures one frame into a pool segment now; for the first frame and
    // for measuring. On the executor.
    FrameStatus captureOnce(FramePtr& frame);

private:
    X11CaptureStream(std::shared_ptr<SerialExecutor> executor, CaptureRequest request,
                     CaptureCallbacks callbacks)
        : executor_(std::move(executor)),
          request_(std::move(request)),
          callbacks_(std::move(callbacks)) {}

    void schedule();
    void tick();
    void close();
    bool compose(std::uint8_t* frame);
    bool readWindow(xcb_window_t window, int sx, int sy, int dx, int dy, int width, int height,
                    std::uint8_t* frame);

    std::shared_ptr<SerialExecutor> executor_;
    CaptureRequest request_;
    CaptureCallbacks callbacks_;
    std::unique_ptr<X11Connection> x11_;
    // x11_'s, while it is open.
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    std::shared_ptr<ShmFramePool> pool_;
    std::shared_ptr<ShmSegment> scratch_;
    bool redirected_ = false;
    std::atomic<bool> stopped_{false};
    TimePoint next_;
    TimerHandle timer_;
};

}  // namespace varelo
