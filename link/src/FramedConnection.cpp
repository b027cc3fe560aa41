#include "varelo/link/FramedConnection.h"

#include <algorithm>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <deque>
#include <iterator>
#include <limits>
#include <new>
#include <ostream>
#include <utility>

#include "varelo/base/Log.h"

namespace varelo {
namespace {

constexpr Logger logger{"frames"};

}  // namespace

struct FramedConnection::Buffers {
    struct Outgoing {
        std::array<std::uint8_t, headerSize> header;
        Payload payload;
    };

    std::array<std::uint8_t, headerSize> header{};
    // The frame being read: its length, what has arrived, and the size of
    // the part the read in flight may fill at the end of body.
    std::uint32_t bodyLength = 0;
    Payload body;
    std::size_t partSize = 0;
    // Frames in call order; while `writing`, the front one is on the wire.
    std::deque<Outgoing> outbox;
    bool writing = false;
    // The bytes of the outbox's frames that are not on the wire.
    std::size_t queuedBytes = 0;
};

// ---- Error ----

std::optional<FramedConnection::FrameError> FramedConnection::Error::frameError() const {
    if (const auto* error = std::get_if<FrameError>(&value_)) {
        return *error;
    }
    return std::nullopt;
}

std::optional<asio::error_code> FramedConnection::Error::networkError() const {
    if (const auto* error = std::get_if<asio::error_code>(&value_)) {
        return *error;
    }
    return std::nullopt;
}

std::string FramedConnection::Error::describe() const {
    if (const auto frame = frameError()) {
        switch (*frame) {
            case FrameError::truncated:
                return "frame truncated";
            case FrameError::tooLarge:
                return "frame too large";
            case FrameError::peerNotReading:
                return "peer not reading";
        }
        return "frame error";
    }
    return "network: " + networkError()->message();
}

std::ostream& operator<<(std::ostream& out, const FramedConnection::Error& error) {
    return out << error.describe();
}

// ---- The frame header ----

Result<std::uint32_t, FramedConnection::FrameError> FramedConnection::decodeHeader(
    std::span<const std::uint8_t, headerSize> header, std::uint32_t limit) {
    const std::uint32_t length = std::uint32_t{header[0]} << 24 | std::uint32_t{header[1]} << 16 |
                                 std::uint32_t{header[2]} << 8 | std::uint32_t{header[3]};
    if (length > limit) {
        return fail(FrameError::tooLarge);
    }
    return length;
}

std::optional<std::array<std::uint8_t, FramedConnection::headerSize>>
FramedConnection::encodeHeader(std::size_t payloadSize) {
    if (payloadSize > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    const auto length = static_cast<std::uint32_t>(payloadSize);
    return std::array<std::uint8_t, headerSize>{
        static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
        static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
}

// ---- Life and callbacks ----

std::shared_ptr<FramedConnection> FramedConnection::create(Socket socket) {
    return std::make_shared<FramedConnection>(Passkey{}, std::move(socket));
}

FramedConnection::FramedConnection(Passkey, Socket socket)
    : socket_(std::move(socket)),
      executor_(socket_.get_executor()),
      buffers_(std::make_shared<Buffers>()) {}

// The socket's destructor cancels what is in flight; those completions find
// no object behind their weak pointer and do nothing.
FramedConnection::~FramedConnection() = default;

void FramedConnection::onReady(ReadyHandler handler) {
    onReady_ =
        closed_ || !handler ? nullptr : std::make_shared<const ReadyHandler>(std::move(handler));
}

void FramedConnection::onFrame(FrameHandler handler) {
    onFrame_ =
        closed_ || !handler ? nullptr : std::make_shared<const FrameHandler>(std::move(handler));
}

void FramedConnection::onClose(CloseHandler handler) {
    onClose_ =
        closed_ || !handler ? nullptr : std::make_shared<const CloseHandler>(std::move(handler));
}

void FramedConnection::onWaiting(WaitingHandler handler) {
    onWaiting_ =
        closed_ || !handler ? nullptr : std::make_shared<const WaitingHandler>(std::move(handler));
}

// Every step that runs on the executor goes through here: it holds the object
// only while the step runs, skips the step once the object is gone or
// closed, and keeps any exception from reaching the executor. A callback that
// throws closes its connection: the owner has lost track of it.
template <typename Step>
void FramedConnection::runStep(const std::weak_ptr<FramedConnection>& weak, Step&& step) {
    const auto self = weak.lock();
    if (!self || self->closed_) {
        return;
    }
    try {
        step(*self);
    } catch (const std::bad_alloc&) {
        self->closeAfterException("out of memory", std::errc::not_enough_memory);
    } catch (const std::exception& exception) {
        self->closeAfterException(exception.what(), std::errc::connection_aborted);
    } catch (...) {
        self->closeAfterException("unknown exception", std::errc::connection_aborted);
    }
}

void FramedConnection::closeAfterException(const char* what, std::errc code) noexcept {
    try {
        logger.error("closing a connection after an exception: {}", what);
        close(std::make_error_code(code));
    } catch (...) {
        // Only onClose itself can throw here, and the connection is closed.
    }
}

// Calls a callback through its own reference, so that a cancel() or a new
// assignment inside it cannot destroy the callback while it runs.
template <typename Handler, typename... Args>
void FramedConnection::invoke(const std::shared_ptr<const Handler>& member, Args&&... args) {
    if (const auto handler = member) {
        (*handler)(std::forward<Args>(args)...);
    }
}

// ---- Operations ----

void FramedConnection::start() {
    asio::post(executor_, [weak = weak_from_this()] {
        runStep(weak, [](FramedConnection& self) { self.becomeReady(); });
    });
}

void FramedConnection::send(Payload payload) {
    const auto header = encodeHeader(payload.size());
    if (!header) {
        logger.error("refusing to send a payload of {} bytes: a frame header holds at most {}",
                     payload.size(), std::numeric_limits<std::uint32_t>::max());
        return;
    }
    asio::dispatch(executor_, [weak = weak_from_this(), header = *header,
                               payload = std::move(payload)]() mutable {
        runStep(weak, [&](FramedConnection& self) { self.enqueue(header, std::move(payload)); });
    });
}

void FramedConnection::cancel() {
    asio::dispatch(executor_, [weak = weak_from_this()] {
        runStep(weak, [](FramedConnection& self) { self.close(std::nullopt); });
    });
}

// ---- Reading: one read outstanding, header then body ----

std::size_t FramedConnection::bufferedCapacity() const {
    return buffers_->body.capacity();
}

std::size_t FramedConnection::queuedBytes() const {
    return buffers_->queuedBytes;
}

void FramedConnection::becomeReady() {
    if (started_) {
        return;
    }
    started_ = true;
    invoke(onReady_);
    if (!closed_) {
        readHeader();
    }
}

void FramedConnection::readHeader() {
    // The completion keeps the buffers alive: the read may finish (cancelled)
    // after this object is gone.
    asio::async_read(socket_, asio::buffer(buffers_->header),
                     [weak = weak_from_this(), buffers = buffers_](const asio::error_code& error,
                                                                   std::size_t size) {
                         runStep(weak,
                                 [&](FramedConnection& self) { self.headerRead(error, size); });
                     });
}

void FramedConnection::headerRead(const asio::error_code& error, std::size_t size) {
    if (!readCompleted(error, size, headerSize)) {
        return;
    }
    const auto length = decodeHeader(buffers_->header, receiveLimit_);
    if (!length) {
        // The payload is not read: nothing is allocated for a length we refuse.
        close(length.error());
        return;
    }
    if (*length == 0) {
        invoke(onFrame_, Payload{});
        if (!closed_) {
            readHeader();
        }
        return;
    }
    readBody(*length);
}

void FramedConnection::readBody(std::uint32_t length) {
    buffers_->body.clear();
    buffers_->bodyLength = length;
    readBodyPart();
}

// The body grows only as bytes arrive: a header alone, however large the
// length it announces, costs bodyBufferStart bytes, and the buffer at most
// doubles what has arrived. The payload is read straight into the buffer
// onFrame receives; a read takes at most bodyReadSize, which bounds what
// each read zeroes ahead of the bytes.
void FramedConnection::readBodyPart() {
    auto& body = buffers_->body;
    const std::size_t received = body.size();
    const std::size_t remaining = buffers_->bodyLength - received;
    if (body.capacity() == received) {
        // Doubling keeps the copies few; the announced length caps it.
        body.reserve(std::min<std::size_t>(
            buffers_->bodyLength, std::max(received + bodyBufferStart, 2 * body.capacity())));
    }
    const std::size_t part = std::min({remaining, body.capacity() - received, bodyReadSize});
    body.resize(received + part);
    buffers_->partSize = part;
    socket_.async_read_some(
        asio::buffer(body.data() + received, part),
        [weak = weak_from_this(), buffers = buffers_](const asio::error_code& error,
                                                      std::size_t size) {
            runStep(weak, [&](FramedConnection& self) { self.bodyPartRead(error, size); });
        });
}

void FramedConnection::bodyPartRead(const asio::error_code& error, std::size_t size) {
    auto& body = buffers_->body;
    if (!readSucceeded(error)) {
        return;
    }
    // The part was sized before the read; keep only what arrived.
    body.resize(body.size() - buffers_->partSize + size);
    if (body.size() < buffers_->bodyLength) {
        readBodyPart();
        return;
    }
    invoke(onFrame_, std::exchange(body, Payload{}));
    if (!closed_) {
        readHeader();
    }
}

// Asio's exact-size reads complete short only together with an error. The end
// of the peer's stream is a clean close wherever it falls, between frames or
// inside one; any other error is the network's.
bool FramedConnection::readSucceeded(const asio::error_code& error) {
    if (error == asio::error::eof) {
        close(std::nullopt);
        return false;
    }
    if (error) {
        close(error);
        return false;
    }
    return true;
}

bool FramedConnection::readCompleted(const asio::error_code& error, std::size_t size,
                                     std::size_t expected) {
    if (!readSucceeded(error)) {
        return false;
    }
    if (size != expected) {
        close(FrameError::truncated);
        return false;
    }
    return true;
}

// ---- Writing: one whole frame per write, one write in flight ----

void FramedConnection::enqueue(const std::array<std::uint8_t, headerSize>& header,
                               Payload payload) {
    auto& buffers = *buffers_;
    const std::size_t size = headerSize + payload.size();
    if (buffers.writing && buffers.queuedBytes + size > maxQueuedBytes) {
        logger.info("closing a connection whose peer does not read: {} bytes wait to be sent",
                    buffers.queuedBytes + size);
        close(FrameError::peerNotReading);
        return;
    }
    buffers.outbox.push_back({header, std::move(payload)});
    buffers.queuedBytes += size;
    if (!buffers.writing) {
        writeNext();
    }
}

void FramedConnection::writeNext() {
    const auto& frame = buffers_->outbox.front();
    buffers_->queuedBytes -= headerSize + frame.payload.size();
    // Header and payload go out in one gather write, so frames can never
    // interleave, and the payload is not copied.
    const std::array<asio::const_buffer, 2> message{asio::buffer(frame.header),
                                                    asio::buffer(frame.payload)};
    buffers_->writing = true;
    asio::async_write(
        socket_, message,
        [weak = weak_from_this(), buffers = buffers_](const asio::error_code& error, std::size_t) {
            buffers->outbox.pop_front();
            buffers->writing = false;
            runStep(weak, [&](FramedConnection& self) { self.written(error); });
        });
}

void FramedConnection::written(const asio::error_code& error) {
    if (error) {
        close(error);
        return;
    }
    if (!buffers_->outbox.empty()) {
        writeNext();
    }
}

// ---- Closing: exactly once ----

void FramedConnection::close(std::optional<Error> error) {
    if (closed_) {
        return;
    }
    closed_ = true;
    // Cancels the read and the write in flight; their completions find the
    // object closed. Frames still queued are dropped; the one on the wire
    // stays until its completion releases it.
    asio::error_code ignored;
    socket_.close(ignored);
    auto& outbox = buffers_->outbox;
    outbox.erase(buffers_->writing ? std::next(outbox.begin()) : outbox.begin(), outbox.end());
    buffers_->queuedBytes = 0;

    const auto handler = std::exchange(onClose_, nullptr);
    onFrame_ = nullptr;
    onReady_ = nullptr;
    onWaiting_ = nullptr;
    if (error) {
        logger.debug("connection closed: {}", *error);
    } else {
        logger.debug("connection closed");
    }
    if (handler) {
        (*handler)(std::move(error));
    }
}

}  // namespace varelo
