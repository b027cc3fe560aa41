#include "varelo/overlay/PipeWireDisplayCapture.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "PipeWireStream.h"

namespace varelo {
namespace {

// A stream that holds the cast's session open until it is stopped or gone.
class LeasedStream final : public CaptureStream {
public:
    LeasedStream(std::shared_ptr<CaptureStream> stream, std::shared_ptr<void> lease)
        : stream_(std::move(stream)), lease_(std::move(lease)) {}

    void stop() override {
        stream_->stop();
        std::lock_guard hold(mutex_);
        lease_.reset();
    }

private:
    const std::shared_ptr<CaptureStream> stream_;
    std::mutex mutex_;
    std::shared_ptr<void> lease_;
};

}  // namespace

PipeWireDisplayCapture::PipeWireDisplayCapture(std::shared_ptr<ScreenCastConsent> consent)
    : consent_(std::move(consent)),
      executor_(std::make_shared<SerialExecutor>("varelo.magnifier")) {}

bool PipeWireDisplayCapture::permitted() {
    return consent_->state() == PermissionState::granted;
}

std::optional<CastStream> PipeWireDisplayCapture::streamFor(const std::vector<CastStream>& streams,
                                                            const CaptureRequest& request) {
    const auto shows = std::find_if(streams.begin(), streams.end(), [&](const CastStream& s) {
        return s.bounds && *s.bounds == request.bounds;
    });
    if (shows != streams.end()) {
        return *shows;
    }
    if (streams.size() == 1) {
        return streams.front();
    }
    return std::nullopt;
}

void PipeWireDisplayCapture::start(const CaptureRequest& request, CaptureCallbacks callbacks,
                                   Started started) {
    consent_->open([executor = executor_, request, callbacks = std::move(callbacks),
                    started = std::move(started)](Result<CastRemote, std::string> opened) mutable {
        if (!opened) {
            started(fail(opened.error()));
            return;
        }
        CastRemote& remote = opened.value();
        const auto stream = streamFor(remote.streams, request);
        if (!stream) {
            close(remote.fd);
            started(fail("the screen cast shows another display than " +
                         (request.connector.empty() ? std::string("the one asked for")
                                                    : request.connector)));
            return;
        }
        auto reading =
            PipeWireStream::open(remote.fd, stream->node, executor, std::move(callbacks));
        if (!reading) {
            started(fail(reading.error()));
            return;
        }
        started(std::shared_ptr<CaptureStream>(
            std::make_shared<LeasedStream>(std::move(reading).value(), std::move(remote.lease))));
    });
}

}  // namespace varelo
