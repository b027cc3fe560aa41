/*
 * Starts the capture of one display through the compositor's screen copy protocol. Each start
 * posts a finder to the connection's executor, which binds the outputs, lets a sync mark the
 * moment their names have come, picks one by connector and opens a stream on it. The caller's
 * `started` gets the stream or an error text, at most once per start. Samples run on the serial
 * executor made here, which the streams of one capture object share.
 */
#include "varelo/overlay/ScreencopyDisplayCapture.h"

#include <wayland-client.h>

#include <vector>

#include "ScreencopyStream.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace varelo {
namespace {

constexpr const char* screencopyInterface = "zwlr_screencopy_manager_v1";

// Binds every output, waits for their names (one round of the compositor's
// answers), keeps the one on the requested connector and opens the stream
// on it. Keeps itself alive until it has answered.
class OutputFinder : public std::enable_shared_from_this<OutputFinder> {
public:
    OutputFinder(std::shared_ptr<WaylandConnection> connection,
                 std::shared_ptr<SerialExecutor> executor, CaptureRequest request,
                 CaptureCallbacks callbacks, DisplayCapture::Started started)
        : connection_(std::move(connection)),
          executor_(std::move(executor)),
          request_(std::move(request)),
          callbacks_(std::move(callbacks)),
          started_(std::move(started)) {}

    // The listeners hold a bare pointer to the finder, so the proxies must go with it.
    ~OutputFinder() { dropOutputs(); }
    OutputFinder(const OutputFinder&) = delete;
    OutputFinder& operator=(const OutputFinder&) = delete;

    void begin() {
        if (connection_->lost()) {
            answer(fail(std::string("the compositor has gone")));
            return;
        }
        if (!connection_->offers(screencopyInterface) || !connection_->offers("wl_shm")) {
            answer(fail(std::string("the compositor offers no screen copy")));
            return;
        }
        // An empty handler stands for each event of no interest, because libwayland aborts on an
        // event whose handler is null. The listener is static because libwayland keeps its
        // address.
        static const wl_output_listener outputListener{
            .geometry = [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t,
                           std::int32_t, std::int32_t, const char*, const char*, std::int32_t) {},
            .mode = [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t,
                       std::int32_t) {},
            .done = [](void*, wl_output*) {},
            .scale = [](void*, wl_output*, std::int32_t) {},
            .name = &OutputFinder::onName,
            .description = [](void*, wl_output*, const char*) {},
        };
        for (const auto& global : connection_->globals()) {
            if (global.interface != wl_output_interface.name) {
                continue;
            }
            // Version 4 names the output by its connector.
            auto* output =
                static_cast<wl_output*>(connection_->bind(global, wl_output_interface, 4));
            outputs_.push_back({output, global.name, {}});
            // Given the finder and not the entry, since the vector moves its entries as it grows.
            wl_output_add_listener(output, &outputListener, this);
        }
        static const wl_callback_listener syncListener{.done = &OutputFinder::onSynced};
        // The compositor handles requests in order, so this callback comes after the names that
        // the binds above bring.
        sync_ = wl_display_sync(connection_->display());
        wl_callback_add_listener(sync_, &syncListener, this);
        connection_->flush();
        // The posted task's reference ends soon after begin(), and the listeners hold none;
        // answer() breaks this cycle. The timer below keeps a silent compositor from holding the
        // finder forever.
        self_ = shared_from_this();
        limit_ = connection_->executor().postAfter(
            ScreencopyDisplayCapture::setUpLimit, [weak = weak_from_this()] {
                if (auto self = weak.lock()) {
                    self->answer(fail(std::string("the compositor did not name its outputs")));
                }
            });
    }

private:
    // One bound output. The finder releases it unless `proxy` is null, which marks it as handed to
    // the stream; `globalName` is the number by which the stream later recognises its removal.
    struct Output {
        wl_output* proxy;
        std::uint32_t globalName;
        std::string name;
    };

    static void onName(void* data, wl_output* proxy, const char* name) {
        if (data == nullptr) {
            return;  // the stream's output now: its name is known
        }
        for (auto& output : static_cast<OutputFinder*>(data)->outputs_) {
            if (output.proxy == proxy) {
                output.name = name;
            }
        }
    }

    static void onSynced(void* data, wl_callback*, std::uint32_t) {
        static_cast<OutputFinder*>(data)->choose();
    }

    // Takes an output only on an exact connector match: a request for DP-2 when only DP-1 exists
    // fails instead of showing another screen. Without a connector, a single output is taken and
    // two are an error. An output that sent no name keeps an empty one and so cannot match a named
    // request.
    void choose() {
        Output* chosen = nullptr;
        for (auto& output : outputs_) {
            if (!request_.connector.empty() && output.name == request_.connector) {
                chosen = &output;
            }
        }
        // A display without a connector name can only be the one output.
        if (chosen == nullptr && request_.connector.empty() && outputs_.size() == 1) {
            chosen = &outputs_.front();
        }
        if (chosen == nullptr) {
            answer(
                fail("no output " + (request_.connector.empty() ? std::string("for the display")
                                                                : "named " + request_.connector)));
            return;
        }
        ScreencopyStream::Target target;
        target.output = chosen->proxy;
        target.outputName = chosen->globalName;
        chosen->proxy = nullptr;  // the stream's now, and no longer ours to hear
        // The listener cannot be taken off a proxy, so null data keeps a late event from reaching
        // a finder that is gone.
        wl_output_set_user_data(target.output, nullptr);
        target.manager = static_cast<zwlr_screencopy_manager_v1*>(
            connection_->bind(zwlr_screencopy_manager_v1_interface, 3));
        target.shm = static_cast<wl_shm*>(connection_->bind(wl_shm_interface, 1));
        // Empties the vector that `chosen` points into; from here on only `target` may be used.
        dropOutputs();
        if (target.manager == nullptr || target.shm == nullptr) {
            // Bound from the list of globals checked at the start: only a
            // compositor that withdrew them meanwhile gets here.
            if (target.manager != nullptr) {
                zwlr_screencopy_manager_v1_destroy(target.manager);
            }
            if (target.shm != nullptr) {
                wl_shm_destroy(target.shm);
            }
            releaseOutput(target.output);
            answer(fail(std::string("the compositor withdrew its screen copy")));
            return;
        }
        answer(std::shared_ptr<CaptureStream>(
            ScreencopyStream::open(connection_, executor_, target, std::move(callbacks_))));
    }

    // Ends the search with a stream or an error. Clearing started_ before calling it keeps a
    // second answer, such as one from the timer, from reaching the caller. Resetting self_ may
    // destroy the finder, so it comes last, and callers return without touching members.
    void answer(Result<std::shared_ptr<CaptureStream>, std::string> result) {
        limit_.cancel();
        dropOutputs();
        if (auto started = std::exchange(started_, nullptr)) {
            started(std::move(result));
        }
        self_.reset();  // may be the last reference
    }

    void dropOutputs() {
        for (auto& output : outputs_) {
            if (output.proxy != nullptr) {
                releaseOutput(output.proxy);
            }
        }
        outputs_.clear();
        if (sync_ != nullptr) {
            wl_callback_destroy(sync_);
            sync_ = nullptr;
        }
    }

    std::shared_ptr<WaylandConnection> connection_;
    std::shared_ptr<SerialExecutor> executor_;
    CaptureRequest request_;
    CaptureCallbacks callbacks_;
    DisplayCapture::Started started_;
    std::vector<Output> outputs_;
    wl_callback* sync_ = nullptr;
    TimerHandle limit_;
    std::shared_ptr<OutputFinder> self_;
};

}  // namespace

ScreencopyDisplayCapture::ScreencopyDisplayCapture(std::shared_ptr<WaylandConnection> connection)
    : connection_(std::move(connection)),
      executor_(std::make_shared<SerialExecutor>("varelo.magnifier")) {}

bool ScreencopyDisplayCapture::permitted() {
    return !connection_->lost() && connection_->offers(screencopyInterface);
}

void ScreencopyDisplayCapture::start(const CaptureRequest& request, CaptureCallbacks callbacks,
                                     Started started) {
    // Answered from a later turn of the main loop, never from inside start().
    connection_->executor().post([finder = std::make_shared<OutputFinder>(
                                      connection_, executor_, request, std::move(callbacks),
                                      std::move(started))] { finder->begin(); });
}

}  // namespace varelo
