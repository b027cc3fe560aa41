#pragma once

// One running capture of a Wayland output through wlroots' screencopy.
//
// The compositor's objects live on the main executor, where the shared
// connection dispatches their events: one frame is asked at a time, never
// sooner than 1/30 s after the one before, copied into a shared-memory
// buffer of the layout the compositor names, and once `ready` handed to the
// capture's own executor, which reorders the pixels when they are upside
// down or red-first and passes the frame on. A frame the compositor could
// not copy is an incomplete sample; a frame with every buffer still held is
// skipped as idle.
//
// The stream stops by itself, saying why, when its output goes away, the
// compositor goes, or copies keep failing.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "LentPixels.h"
#include "ShmBufferPool.h"
#include "ShmPixels.h"
#include "varelo/base/IoExecutor.h"
#include "varelo/overlay/DisplayCapture.h"
#include "varelo/platform/wayland/WaylandConnection.h"

struct wl_output;
struct wl_shm;
struct zwlr_screencopy_manager_v1;
struct zwlr_screencopy_frame_v1;

namespace varelo {

// Lets go of an output bound at any version.
void releaseOutput(wl_output* output);

class ScreencopyStream final : public CaptureStream,
                               public WaylandGlobalObserver,
                               public std::enable_shared_from_this<ScreencopyStream> {
public:
    static constexpr Duration frameInterval = std::chrono::nanoseconds(33'333'334);  // 30 a second
    // One buffer being copied into, one on its way, one in the lens.
    static constexpr std::size_t poolSize = 3;
    // Copies failing one after another this often: the output is not coming back.
    static constexpr int failuresBeforeGivingUp = 30;
    // How often a frame still awaited checks that the compositor is there.
    static constexpr Duration watchInterval = std::chrono::seconds(1);

    // The proxies a stream takes over (and destroys); all bound on the
    // connection. `outputName` is the output's global, to hear of its removal.
    struct Target {
        zwlr_screencopy_manager_v1* manager = nullptr;
        wl_shm* shm = nullptr;
        wl_output* output = nullptr;
        std::uint32_t outputName = 0;
    };

    // On the main executor: starts asking for frames at once.
    [[nodiscard]] static std::shared_ptr<ScreencopyStream> open(
        std::shared_ptr<WaylandConnection> connection, std::shared_ptr<SerialExecutor> executor,
        Target target, CaptureCallbacks callbacks);
    // On the main executor, like everything but stop().
    ~ScreencopyStream() override;

    // From any thread; no sample is passed on after it returns.
    void stop() override;

    void globalAdded(const WaylandGlobal&) override {}
    void globalRemoved(const WaylandGlobal& global) override;

    // The frames asked for so far (for tests of the pace).
    [[nodiscard]] std::uint64_t framesAsked() const { return framesAsked_; }

private:
    // What the capture's executor needs, shared with the tasks posted there.
    struct Delivery {
        CaptureCallbacks callbacks;
        std::atomic<bool> stopped{false};
        HeapFramePool reordered{poolSize};
    };

    ScreencopyStream(std::shared_ptr<WaylandConnection> connection,
                     std::shared_ptr<SerialExecutor> executor, Target target,
                     CaptureCallbacks callbacks);

    void askFrame();
    void scheduleFrame();
    void watchFrame();
    void startCopy();
    void frameReady();
    void frameFailed();
    void endFrame();
    void pass(FrameStatus status, FramePtr frame);
    void pass(FramePtr copied, ChannelOrder order, Rows rows);
    void end(const std::string& why);
    void release();

    static void onBuffer(void* data, zwlr_screencopy_frame_v1* frame, std::uint32_t format,
                         std::uint32_t width, std::uint32_t height, std::uint32_t stride);
    static void onFlags(void* data, zwlr_screencopy_frame_v1* frame, std::uint32_t flags);
    static void onReady(void* data, zwlr_screencopy_frame_v1* frame, std::uint32_t secondsHigh,
                        std::uint32_t secondsLow, std::uint32_t nanoseconds);
    static void onFailed(void* data, zwlr_screencopy_frame_v1* frame);
    static void onDamage(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t,
                         std::uint32_t, std::uint32_t) {}
    static void onDmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t,
                         std::uint32_t) {}
    static void onBufferDone(void* data, zwlr_screencopy_frame_v1* frame);

    std::shared_ptr<WaylandConnection> connection_;
    Executor& main_;
    std::shared_ptr<SerialExecutor> executor_;
    Target target_;
    std::shared_ptr<Delivery> delivery_;
    ShmBufferPool buffers_;
    bool ended_ = false;

    // The frame in flight, and what the compositor said of it so far.
    zwlr_screencopy_frame_v1* frame_ = nullptr;
    std::optional<ShmLayout> layout_;
    ShmBufferPool::Buffer* buffer_ = nullptr;
    bool bottomUp_ = false;

    std::optional<TimePoint> lastAsked_;
    std::uint64_t framesAsked_ = 0;
    int failures_ = 0;
    TimerHandle next_;
    TimerHandle watch_;
};

}  // namespace varelo
