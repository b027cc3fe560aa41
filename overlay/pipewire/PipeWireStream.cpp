#include "PipeWireStream.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "FramePacer.h"
#include "LentPixels.h"
#include "ShmPixels.h"

namespace varelo {

struct PipeWireStream::State {
    std::shared_ptr<SerialExecutor> executor;
    CaptureCallbacks callbacks;
    std::atomic<bool> stopped{false};
    std::atomic<bool> reported{false};

    // Held by the executor's tasks while they use the stream, and by the
    // teardown: once it is over, tasks find no stream and do nothing.
    std::mutex gate;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook streamListener{};

    // Under PipeWire's lock.
    struct Layout {
        ChannelOrder order;
        int width;
        int height;
    };
    std::optional<Layout> layout;
    FramePacer pacer{frameInterval};
    // Buffers handed to the executor and not yet given back; PipeWire may
    // take one away meanwhile (a new format), and then it is not touched.
    std::vector<pw_buffer*> lent;

    // On the executor.
    HeapFramePool frames{poolSize};
    std::weak_ptr<State> self;

    void copy(pw_buffer* buffer, const std::uint8_t* pixels, std::size_t stride, Layout shape,
              TimePoint arrived);

    void report(const std::string& why) {
        if (!stopped && !reported.exchange(true) && callbacks.onStopped) {
            callbacks.onStopped(why);
        }
    }
    // A sample without a picture, passed on from the executor.
    void pass(FrameStatus status, const std::shared_ptr<State>& shared) {
        executor->post([shared, status] {
            std::lock_guard hold(shared->gate);
            if (!shared->stopped && shared->callbacks.onSample) {
                shared->callbacks.onSample(status, nullptr);
            }
        });
    }
    void teardown();
};

namespace {

std::optional<ChannelOrder> orderOf(std::uint32_t format) {
    switch (format) {
        case SPA_VIDEO_FORMAT_BGRx:
        case SPA_VIDEO_FORMAT_BGRA:
            return ChannelOrder::blueFirst;
        case SPA_VIDEO_FORMAT_RGBx:
        case SPA_VIDEO_FORMAT_RGBA:
            return ChannelOrder::redFirst;
        default:
            return std::nullopt;
    }
}

// The formats we read, at any size and pace; built with the builder's
// functions (its macros are C).
const spa_pod* offeredFormats(spa_pod_builder& b) {
    spa_pod_frame object{};
    spa_pod_frame choice{};
    spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_prop(&b, SPA_FORMAT_mediaType, 0);
    spa_pod_builder_id(&b, SPA_MEDIA_TYPE_video);
    spa_pod_builder_prop(&b, SPA_FORMAT_mediaSubtype, 0);
    spa_pod_builder_id(&b, SPA_MEDIA_SUBTYPE_raw);

    spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Enum, 0);
    spa_pod_builder_id(&b, SPA_VIDEO_FORMAT_BGRx);  // the default
    for (std::uint32_t format : {SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                                 SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA}) {
        spa_pod_builder_id(&b, format);
    }
    spa_pod_builder_pop(&b, &choice);

    spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_size, 0);
    spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Range, 0);
    spa_pod_builder_rectangle(&b, 1920, 1080);
    spa_pod_builder_rectangle(&b, 1, 1);
    spa_pod_builder_rectangle(&b, 16384, 16384);
    spa_pod_builder_pop(&b, &choice);

    spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_framerate, 0);
    spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Range, 0);
    spa_pod_builder_fraction(&b, 30, 1);
    spa_pod_builder_fraction(&b, 0, 1);
    spa_pod_builder_fraction(&b, 360, 1);
    spa_pod_builder_pop(&b, &choice);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
}

// Buffers in memory we can map: no DMA-BUF, which would need a GPU here.
const spa_pod* mappableBuffers(spa_pod_builder& b) {
    spa_pod_frame object{};
    spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
    spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_dataType, 0);
    spa_pod_builder_int(&b, (1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd));
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
}

}  // namespace

// The listeners' data is the state; PipeWire calls them on its thread with
// its lock held.
struct PipeWireStream::Listeners {
    static void stateChanged(void* data, pw_stream_state, pw_stream_state state,
                             const char* error) {
        auto* self = static_cast<PipeWireStream::State*>(data);
        if (state == PW_STREAM_STATE_ERROR) {
            self->report(std::string("the screen cast failed: ") + (error ? error : "no reason"));
        } else if (state == PW_STREAM_STATE_UNCONNECTED) {
            self->report("the screen cast ended");
        }
    }

    static void paramChanged(void* data, std::uint32_t id, const spa_pod* param) {
        auto* self = static_cast<PipeWireStream::State*>(data);
        if (id != SPA_PARAM_Format || param == nullptr) {
            return;
        }
        std::uint32_t mediaType = 0;
        std::uint32_t mediaSubtype = 0;
        spa_video_info_raw info{};
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
            mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw ||
            spa_format_video_raw_parse(param, &info) < 0 || !orderOf(info.format) ||
            info.size.width == 0 || info.size.height == 0) {
            self->layout.reset();
            self->report("the screen cast offers no pixel format the magnifier reads");
            return;
        }
        self->layout =
            State::Layout{*orderOf(info.format), int(info.size.width), int(info.size.height)};
        std::uint8_t space[256];
        spa_pod_builder b{};
        spa_pod_builder_init(&b, space, sizeof space);
        const spa_pod* params[] = {mappableBuffers(b)};
        pw_stream_update_params(self->stream, params, 1);
    }

    static void removeBuffer(void* data, pw_buffer* buffer) {
        auto& lent = static_cast<PipeWireStream::State*>(data)->lent;
        std::erase(lent, buffer);
    }

    static void process(void* data);
};

// Takes the newest buffer the node filled (older ones go back unread) and
// hands it to the executor, which copies it into a frame of our own and
// gives it back.
void PipeWireStream::Listeners::process(void* data) {
    auto* self = static_cast<PipeWireStream::State*>(data);
    pw_buffer* buffer = nullptr;
    while (pw_buffer* next = pw_stream_dequeue_buffer(self->stream)) {
        if (buffer != nullptr) {
            pw_stream_queue_buffer(self->stream, buffer);
        }
        buffer = next;
    }
    if (buffer == nullptr) {
        return;
    }
    const TimePoint arrived = Clock::now();
    const spa_data& plane = buffer->buffer->datas[0];
    const spa_chunk* chunk = plane.chunk;
    auto shared = self->self.lock();
    if (!shared || !self->layout) {
        pw_stream_queue_buffer(self->stream, buffer);
        return;
    }
    if (chunk != nullptr && (chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0) {
        pw_stream_queue_buffer(self->stream, buffer);
        self->pass(FrameStatus::incomplete, shared);
        return;
    }
    if (plane.data == nullptr || chunk == nullptr || chunk->size == 0) {
        pw_stream_queue_buffer(self->stream, buffer);
        self->pass(FrameStatus::idle, shared);
        return;
    }
    if (!self->pacer.admit(arrived)) {
        pw_stream_queue_buffer(self->stream, buffer);
        return;
    }
    const auto layout = *self->layout;
    const std::size_t rowBytes = std::size_t(layout.width) * 4;
    const std::size_t stride = chunk->stride > 0 ? std::size_t(chunk->stride) : rowBytes;
    const std::size_t needed =
        std::size_t(chunk->offset) + stride * std::size_t(layout.height - 1) + rowBytes;
    if (stride < rowBytes || needed > plane.maxsize) {
        // A producer's mistake: nothing in it can be read safely.
        pw_stream_queue_buffer(self->stream, buffer);
        self->pass(FrameStatus::incomplete, shared);
        return;
    }
    self->lent.push_back(buffer);
    const auto* pixels = static_cast<const std::uint8_t*>(plane.data) + chunk->offset;
    self->executor->post([shared, buffer, pixels, stride, layout, arrived] {
        shared->copy(buffer, pixels, stride, layout, arrived);
    });
}

void PipeWireStream::State::copy(pw_buffer* buffer, const std::uint8_t* pixels, std::size_t stride,
                                 Layout shape, TimePoint arrived) {
    std::lock_guard hold(gate);
    if (stream == nullptr) {
        return;  // torn down, and the buffer with it
    }
    std::shared_ptr<CapturedFrame> frame;
    pw_thread_loop_lock(loop);
    if (std::find(lent.begin(), lent.end(), buffer) != lent.end()) {
        std::erase(lent, buffer);
        const std::size_t frameStride = std::size_t(shape.width) * 4;
        if (auto piece = frames.take(frameStride * std::size_t(shape.height))) {
            copyAsFrame(pixels, stride, shape.order, Rows::topDown, shape.width, shape.height,
                        piece->data, frameStride);
            frame = lendFrame(piece->memory, piece->busy, piece->data, shape.width, shape.height,
                              frameStride);
            frame->requested = arrived;
        }
        pw_stream_queue_buffer(stream, buffer);
    }
    pw_thread_loop_unlock(loop);
    if (stopped || !callbacks.onSample) {
        return;
    }
    // Every frame of ours still held by the lens: this one is skipped.
    const FrameStatus status = frame ? FrameStatus::complete : FrameStatus::idle;
    callbacks.onSample(status, std::move(frame));
}

void PipeWireStream::State::teardown() {
    stopped = true;
    std::lock_guard hold(gate);
    if (loop == nullptr) {
        return;
    }
    pw_thread_loop_lock(loop);
    if (stream != nullptr) {
        spa_hook_remove(&streamListener);
        pw_stream_destroy(stream);
        stream = nullptr;
    }
    if (core != nullptr) {
        pw_core_disconnect(core);
        core = nullptr;
    }
    lent.clear();
    pw_thread_loop_unlock(loop);
    pw_thread_loop_stop(loop);
    if (context != nullptr) {
        pw_context_destroy(context);
        context = nullptr;
    }
    pw_thread_loop_destroy(loop);
    loop = nullptr;
}

Result<std::shared_ptr<PipeWireStream>, std::string> PipeWireStream::open(
    int remote, std::uint32_t node, std::shared_ptr<SerialExecutor> executor,
    CaptureCallbacks callbacks) {
    pw_init(nullptr, nullptr);
    auto state = std::make_shared<State>();
    state->self = state;
    state->executor = std::move(executor);
    state->callbacks = std::move(callbacks);
    const auto fail = [&](const std::string& why) {
        if (remote >= 0) {
            close(remote);
        }
        state->teardown();
        return Result<std::shared_ptr<PipeWireStream>, std::string>(varelo::fail(why));
    };

    state->loop = pw_thread_loop_new("varelo.pipewire", nullptr);
    if (state->loop == nullptr) {
        return fail("PipeWire's thread could not be made");
    }
    state->context = pw_context_new(pw_thread_loop_get_loop(state->loop), nullptr, 0);
    if (state->context == nullptr) {
        return fail("PipeWire's context could not be made");
    }
    if (pw_thread_loop_start(state->loop) < 0) {
        return fail("PipeWire's thread did not start");
    }
    pw_thread_loop_lock(state->loop);
    // pw_context_connect_fd takes the descriptor over, also when it fails.
    state->core = remote >= 0 ? pw_context_connect_fd(state->context, remote, nullptr, 0)
                              : pw_context_connect(state->context, nullptr, 0);
    remote = -1;
    if (state->core == nullptr) {
        pw_thread_loop_unlock(state->loop);
        return fail("PipeWire could not be reached");
    }
    // A PipeWire that goes away ends the stream (its state becomes
    // unconnected), which is heard below.
    state->stream =
        pw_stream_new(state->core, "varelo-magnifier",
                      pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                        "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (state->stream == nullptr) {
        pw_thread_loop_unlock(state->loop);
        return fail("PipeWire's stream could not be made");
    }
    static const pw_stream_events streamEvents = [] {
        pw_stream_events events{};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.state_changed = &PipeWireStream::Listeners::stateChanged;
        events.param_changed = &PipeWireStream::Listeners::paramChanged;
        events.remove_buffer = &PipeWireStream::Listeners::removeBuffer;
        events.process = &PipeWireStream::Listeners::process;
        return events;
    }();
    pw_stream_add_listener(state->stream, &state->streamListener, &streamEvents, state.get());

    std::uint8_t space[1024];
    spa_pod_builder b{};
    spa_pod_builder_init(&b, space, sizeof space);
    const spa_pod* params[] = {offeredFormats(b)};
    const int connected = pw_stream_connect(
        state->stream, PW_DIRECTION_INPUT, node,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
        params, 1);
    pw_thread_loop_unlock(state->loop);
    if (connected < 0) {
        return fail("PipeWire refused the screen cast's node");
    }
    return std::shared_ptr<PipeWireStream>(new PipeWireStream(std::move(state)));
}

PipeWireStream::~PipeWireStream() {
    state_->teardown();
}

void PipeWireStream::stop() {
    state_->teardown();
}

}  // namespace varelo
