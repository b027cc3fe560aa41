/*
 * Copies one output again and again through the screen copy protocol and passes the frames to the
 * caller's callbacks. A round goes from asking, through the offered layouts, to a copy into a
 * pooled buffer and then ready or failed, which schedules the next; one frame is in flight at a
 * time. The protocol objects belong to the connection's executor, while samples are converted and
 * delivered on the one passed in. Both sides share `delivery_`, which posted tasks keep alive
 * after the stream is gone. Stopping, failure and destruction all end in release().
 */
#include "ScreencopyStream.h"

#include <wayland-client.h>

#include <algorithm>

#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace varelo {

// The release request tells the compositor too, but outputs bound at an older version do not know
// it; for those, just the proxy on our side goes.
void releaseOutput(wl_output* output) {
    if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
        wl_output_release(output);
    } else {
        wl_output_destroy(output);
    }
}

std::shared_ptr<ScreencopyStream> ScreencopyStream::open(
    std::shared_ptr<WaylandConnection> connection, std::shared_ptr<SerialExecutor> executor,
    Target target, CaptureCallbacks callbacks) {
    std::shared_ptr<ScreencopyStream> stream(new ScreencopyStream(
        std::move(connection), std::move(executor), target, std::move(callbacks)));
    // Observers and timers need weak_from_this(), which is empty until a shared_ptr owns the
    // stream, so this cannot move into the constructor.
    stream->connection_->addObserver(stream->weak_from_this());
    stream->askFrame();
    return stream;
}

ScreencopyStream::ScreencopyStream(std::shared_ptr<WaylandConnection> connection,
                                   std::shared_ptr<SerialExecutor> executor, Target target,
                                   CaptureCallbacks callbacks)
    : connection_(std::move(connection)),
      main_(connection_->executor()),
      executor_(std::move(executor)),
      target_(target),
      delivery_(std::make_shared<Delivery>()),
      buffers_(target.shm, poolSize) {
    delivery_->callbacks = std::move(callbacks);
}

ScreencopyStream::~ScreencopyStream() {
    delivery_->stopped = true;
    release();
}

// Sets the flag at once, so queued samples are dropped, and leaves the protocol objects to the
// connection's executor. A sample already past its check may still be delivered. Setting ended_
// keeps end() from reporting a stop the caller asked for.
void ScreencopyStream::stop() {
    delivery_->stopped = true;
    main_.post([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->ended_ = true;
            self->release();
        }
    });
}

void ScreencopyStream::globalRemoved(const WaylandGlobal& global) {
    if (global.name == target_.outputName) {
        end("the display is gone");
    }
}

// Asking -------------------------------------------------------------------

void ScreencopyStream::askFrame() {
    if (ended_ || delivery_->stopped) {
        return;
    }
    if (connection_->lost()) {
        end("the compositor has gone");
        return;
    }
    static const zwlr_screencopy_frame_v1_listener listener{
        .buffer = &ScreencopyStream::onBuffer,
        .flags = &ScreencopyStream::onFlags,
        .ready = &ScreencopyStream::onReady,
        .failed = &ScreencopyStream::onFailed,
        .damage = &ScreencopyStream::onDamage,
        .linux_dmabuf = &ScreencopyStream::onDmabuf,
        .buffer_done = &ScreencopyStream::onBufferDone,
    };
    lastAsked_ = main_.now();
    ++framesAsked_;
    // State of the previous frame: a kept layout would win over the new one in onBuffer(), and a
    // kept buffer would make startCopy() return.
    layout_.reset();
    buffer_ = nullptr;
    bottomUp_ = false;
    // The pointer stays out: the lens is drawn where it would be.
    frame_ = zwlr_screencopy_manager_v1_capture_output(target_.manager, 0, target_.output);
    zwlr_screencopy_frame_v1_add_listener(frame_, &listener, this);
    connection_->flush();
    watchFrame();
}

void ScreencopyStream::scheduleFrame() {
    if (ended_ || delivery_->stopped) {
        return;
    }
    // Never sooner than the interval after the last ask, however quickly
    // that frame came.
    const TimePoint now = main_.now();
    // If the interval were 16 ms, an ask at 100 answered at 105 would be followed by one at 116;
    // answered at 130, by one at once.
    const TimePoint due = lastAsked_ ? std::max(*lastAsked_ + frameInterval, now) : now;
    next_ = main_.postAfter(due - now, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->askFrame();
        }
    });
}

void ScreencopyStream::watchFrame() {
    // A compositor that has gone sends no `failed`: look now and then.
    watch_.cancel();
    watch_ = main_.postAfter(watchInterval, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || self->frame_ == nullptr) {
            return;
        }
        if (self->connection_->lost()) {
            self->end("the compositor has gone");
        } else {
            self->watchFrame();
        }
    });
}

// The frame's events ----------------------------------------------------------

void ScreencopyStream::onBuffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format,
                                std::uint32_t width, std::uint32_t height, std::uint32_t stride) {
    auto* self = static_cast<ScreencopyStream*>(data);
    // The first layout in a format we read; others (and dmabufs) are offered
    // beside it.
    if (!self->layout_ && channelOrder(format)) {
        self->layout_ = ShmLayout{format, int(width), int(height), stride};
    }
    if (zwlr_screencopy_frame_v1_get_version(self->frame_) < 3) {
        self->startCopy();  // no buffer_done before version 3: one buffer event
    }
}

void ScreencopyStream::onBufferDone(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<ScreencopyStream*>(data)->startCopy();
}

void ScreencopyStream::onFlags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
    static_cast<ScreencopyStream*>(data)->bottomUp_ =
        (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
}

void ScreencopyStream::onReady(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t,
                               std::uint32_t) {
    static_cast<ScreencopyStream*>(data)->frameReady();
}

void ScreencopyStream::onFailed(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<ScreencopyStream*>(data)->frameFailed();
}

void ScreencopyStream::startCopy() {
    if (frame_ == nullptr || buffer_ != nullptr) {
        return;
    }
    if (!layout_) {
        end("the compositor offers the screen in no pixel format the magnifier reads");
        return;
    }
    // An error here ends the stream, while a null buffer only costs this frame.
    auto taken = buffers_.take(*layout_);
    if (!taken) {
        end(taken.error());
        return;
    }
    if (taken.value() == nullptr) {
        // Every buffer is still held (the lens is slow): skip this frame.
        endFrame();
        pass(FrameStatus::idle, nullptr);
        scheduleFrame();
        return;
    }
    buffer_ = taken.value();
    zwlr_screencopy_frame_v1_copy(frame_, buffer_->buffer);
}

void ScreencopyStream::frameReady() {
    if (buffer_ == nullptr) {
        frameFailed();  // ready without a copy of ours: nothing to show
        return;
    }
    // Only failures in a row count: one good frame starts the count again.
    failures_ = 0;
    auto frame = ShmBufferPool::lend(*buffer_);
    frame->requested = lastAsked_;
    // Has a value, since onBuffer() keeps a layout only in a format channelOrder() knows.
    const ChannelOrder order = *channelOrder(layout_->format);
    const Rows rows = bottomUp_ ? Rows::bottomUp : Rows::topDown;
    // The lent frame has the buffer now; left here, release() would give it back while the frame
    // is still read.
    buffer_ = nullptr;
    endFrame();
    pass(std::move(frame), order, rows);
    scheduleFrame();
}

void ScreencopyStream::frameFailed() {
    if (buffer_ != nullptr) {
        ShmBufferPool::giveBack(*buffer_);
        buffer_ = nullptr;
    }
    endFrame();
    pass(FrameStatus::incomplete, nullptr);
    if (++failures_ >= failuresBeforeGivingUp) {
        end("the compositor fails to copy the display");
        return;
    }
    scheduleFrame();
}

void ScreencopyStream::endFrame() {
    watch_.cancel();
    if (frame_ != nullptr) {
        zwlr_screencopy_frame_v1_destroy(frame_);
        frame_ = nullptr;
    }
}

// Passing frames on ---------------------------------------------------------

void ScreencopyStream::pass(FrameStatus status, FramePtr frame) {
    // Captures `delivery_` and not the stream, which may be gone when the task runs; the flag is
    // read then, so a stop in between still counts.
    executor_->post([delivery = delivery_, status, frame = std::move(frame)]() mutable {
        if (!delivery->stopped && delivery->callbacks.onSample) {
            delivery->callbacks.onSample(status, std::move(frame));
        }
    });
}

// Hands a blue-first, top-down frame on as it is. Others are copied into a heap piece with rows
// packed at four bytes a pixel, so 1920x1080 needs a stride of 7680 and 8294400 bytes, whatever
// the source's stride. When every piece is still held, an idle sample goes out instead. The heap
// pool is used just in this task, as it expects one taking thread.
void ScreencopyStream::pass(FramePtr copied, ChannelOrder order, Rows rows) {
    executor_->post([delivery = delivery_, copied = std::move(copied), order, rows]() mutable {
        if (delivery->stopped || !delivery->callbacks.onSample) {
            return;
        }
        if (order == ChannelOrder::blueFirst && rows == Rows::topDown) {
            delivery->callbacks.onSample(FrameStatus::complete, std::move(copied));
            return;
        }
        // Rearranged into memory of our own; the compositor's buffer is
        // free again as soon as this is done.
        const std::size_t stride = std::size_t(copied->width) * 4;
        auto piece = delivery->reordered.take(stride * std::size_t(copied->height));
        if (!piece) {
            delivery->callbacks.onSample(FrameStatus::idle, nullptr);
            return;
        }
        copyAsFrame(copied->pixels, copied->stride, order, rows, copied->width, copied->height,
                    piece->data, stride);
        auto frame = lendFrame(piece->memory, piece->busy, piece->data, copied->width,
                               copied->height, stride);
        frame->requested = copied->requested;
        // Lets go of the compositor's buffer before the callback, which may take its time.
        copied.reset();
        delivery->callbacks.onSample(FrameStatus::complete, std::move(frame));
    });
}

// Ending ------------------------------------------------------------------------

void ScreencopyStream::end(const std::string& why) {
    // Reports at most once, and not at all when the caller had already stopped the stream.
    // onStopped runs here directly, not on the sample executor, and after release(), so the
    // protocol objects are gone by then.
    if (ended_) {
        return;
    }
    ended_ = true;
    const bool wasStopped = delivery_->stopped.exchange(true);
    release();
    if (!wasStopped && delivery_->callbacks.onStopped) {
        delivery_->callbacks.onStopped(why);
    }
}

// Gives up the protocol objects the stream owns. Each pointer is nulled, so a second run, as from
// the destructor after end(), destroys nothing twice. The frame goes before the buffers it may be
// copying into, and the flush sends the requests now, as no other traffic may follow.
void ScreencopyStream::release() {
    next_.cancel();
    watch_.cancel();
    if (buffer_ != nullptr) {
        ShmBufferPool::giveBack(*buffer_);
        buffer_ = nullptr;
    }
    endFrame();
    if (target_.output != nullptr) {
        releaseOutput(target_.output);
        target_.output = nullptr;
    }
    if (target_.manager != nullptr) {
        zwlr_screencopy_manager_v1_destroy(target_.manager);
        target_.manager = nullptr;
    }
    buffers_.clear();
    if (target_.shm != nullptr) {
        wl_shm_destroy(target_.shm);
        target_.shm = nullptr;
    }
    connection_->flush();
}

}  // namespace varelo
