#pragma once

// One stream connection turned into a sequence of whole messages (frames).
//
// On the wire, in both directions, every frame is a 4-byte big-endian payload
// length followed by the payload; frames follow each other directly. A
// received frame may carry at most 1,048,576 bytes; a sent one anything a
// 32-bit length can announce (the receiving side enforces its own limit).
//
// The connection knows nothing about what the payloads mean: handshake JSON
// first, sealed records afterwards. It reads one frame at a time, hands each
// payload to onFrame, writes each send as one whole message in call order,
// and closes exactly once, telling onClose why.
//
// Threading: everything runs on the executor of the socket it was made from
// (on the host, the server's SerialExecutor). Set the callbacks before
// start() or from that executor. send() and cancel() may be called from any
// thread: on the executor they act at once, elsewhere they are posted to it.
// Release the last reference on the executor's thread too.

#include <fmt/format.h>

#include <array>
#include <asio/any_io_executor.hpp>
#include <asio/error_code.hpp>
#include <asio/generic/stream_protocol.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "varelo/base/Result.h"

namespace varelo {

class FramedConnection final : public std::enable_shared_from_this<FramedConnection> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    enum class FrameError {
        // A read ended short while the stream went on. Asio's exact-size reads
        // report such an end as an error, so this only guards against a
        // transport that would not.
        truncated,
        tooLarge,  // a header announced more than the receive limit allows
        // More than maxQueuedBytes waited to be written: the peer does not
        // read what it is sent.
        peerNotReading,
    };

    // Why a connection closed, when it was not a clean end: a framing error
    // of ours, or the network's error unchanged.
    class Error {
    public:
        Error(FrameError error) : value_(error) {}        // NOLINT(implicit)
        Error(asio::error_code error) : value_(error) {}  // NOLINT(implicit)

        [[nodiscard]] std::optional<FrameError> frameError() const;
        [[nodiscard]] std::optional<asio::error_code> networkError() const;
        // A short English description for logs, e.g. "frame too large" or
        // "network: Connection reset by peer".
        [[nodiscard]] std::string describe() const;

        friend bool operator==(const Error&, const Error&) = default;

    private:
        std::variant<FrameError, asio::error_code> value_;
    };

    using Socket = asio::generic::stream_protocol::socket;
    using Payload = std::vector<std::uint8_t>;
    using ReadyHandler = std::function<void()>;
    using FrameHandler = std::function<void(Payload payload)>;
    using CloseHandler = std::function<void(std::optional<Error> error)>;
    using WaitingHandler = std::function<void(asio::error_code error)>;

    static constexpr std::size_t headerSize = 4;
    static constexpr std::uint32_t maxReceivedPayload = 1'048'576;
    // Frames waiting behind the one on the wire may hold this many bytes,
    // headers included; a send beyond it closes the connection
    // (peerNotReading). Counted in bytes, as that is the memory a silent
    // peer makes us hold: four of the largest frames a peer may send us, and
    // thousands of times what a reading peer ever leaves waiting.
    static constexpr std::size_t maxQueuedBytes = 4 * 1'048'576;
    // A body's buffer starts at this size (or the announced length if
    // smaller) and grows only as bytes arrive, doubling each time it is
    // full; one read fills at most bodyReadSize of it.
    static constexpr std::size_t bodyBufferStart = 4'096;
    static constexpr std::size_t bodyReadSize = 65'536;

    // Takes an already connected stream socket (TCP, or a Unix socket in
    // tests and fuzzing); a tcp::socket converts implicitly. Nothing runs
    // until start().
    [[nodiscard]] static std::shared_ptr<FramedConnection> create(Socket socket);
    FramedConnection(Passkey, Socket socket);
    ~FramedConnection();
    FramedConnection(const FramedConnection&) = delete;
    FramedConnection& operator=(const FramedConnection&) = delete;

    // All callbacks start absent. They hold their owner weakly. A callback
    // set after the close is dropped at once; on close all of them are
    // released, so whatever they captured dies with them.
    //
    // The stream is ready as soon as reading starts.
    void onReady(ReadyHandler handler);
    // One complete payload, in wire order, never split or merged.
    void onFrame(FrameHandler handler);
    // Called once, on close: no error for cancel() or a clean end of the
    // peer's stream (even inside a frame), otherwise the reason.
    void onClose(CloseHandler handler);
    // Never called here: the socket is connected before this object exists,
    // so there is nothing to wait for. Kept so that owners written for a
    // dialling transport need no change.
    void onWaiting(WaitingHandler handler);

    // Posts the ready notification to the executor: onReady, then the first
    // header read. A second call does nothing.
    void start();
    // Writes the payload as one frame after those sent before, from the
    // moment the object exists (start() is not needed). Does nothing once
    // closed. A frame that would make more than maxQueuedBytes wait closes
    // the connection instead (peerNotReading). A payload of 2^32 bytes or more cannot be announced
    // in a header: it is refused (logged, nothing written). Never blocks; a write error closes the
    // connection with that error.
    void send(Payload payload);
    // Closes the socket and calls onClose with no error. Does nothing once
    // closed. Called from onFrame, no further payload is delivered and
    // onClose fires before cancel() returns.
    void cancel();

    // The largest payload a received header may announce, maxReceivedPayload
    // unless lowered: a header above it closes the connection (tooLarge)
    // before a byte of its body is read. On the executor; it applies from the
    // next header on, so a change from onFrame covers the frame after this one.
    void setReceiveLimit(std::uint32_t limit) { receiveLimit_ = limit; }
    [[nodiscard]] std::uint32_t receiveLimit() const { return receiveLimit_; }

    // Read only on the executor.
    [[nodiscard]] bool closed() const { return closed_; }
    // The memory held for the frame being read, in bytes: bodyBufferStart
    // or at most twice what has arrived of it, never the length a header
    // announces before its bytes come.
    [[nodiscard]] std::size_t bufferedCapacity() const;
    // The bytes of the frames waiting behind the one on the wire.
    [[nodiscard]] std::size_t queuedBytes() const;

    // The frame header as pure functions. The announced length, or tooLarge
    // above the limit.
    [[nodiscard]] static Result<std::uint32_t, FrameError> decodeHeader(
        std::span<const std::uint8_t, headerSize> header, std::uint32_t limit = maxReceivedPayload);
    // The header for a payload of this size, or none when 32 bits cannot
    // hold it. No receive limit applies here.
    [[nodiscard]] static std::optional<std::array<std::uint8_t, headerSize>> encodeHeader(
        std::size_t payloadSize);

private:
    struct Buffers;

    template <typename Step>
    static void runStep(const std::weak_ptr<FramedConnection>& weak, Step&& step);
    template <typename Handler, typename... Args>
    static void invoke(const std::shared_ptr<const Handler>& member, Args&&... args);
    void closeAfterException(const char* what, std::errc code) noexcept;

    void becomeReady();
    void readHeader();
    void headerRead(const asio::error_code& error, std::size_t size);
    void readBody(std::uint32_t length);
    void readBodyPart();
    void bodyPartRead(const asio::error_code& error, std::size_t size);
    // False, with the connection closed, when a read ended in an error or
    // the peer's end of the stream.
    [[nodiscard]] bool readSucceeded(const asio::error_code& error);
    // As readSucceeded, and a read of fewer than `expected` bytes is a
    // truncated frame.
    [[nodiscard]] bool readCompleted(const asio::error_code& error, std::size_t size,
                                     std::size_t expected);
    void enqueue(const std::array<std::uint8_t, headerSize>& header, Payload payload);
    void writeNext();
    void written(const asio::error_code& error);
    void close(std::optional<Error> error);

    Socket socket_;
    asio::any_io_executor executor_;
    // Shared with the operations in flight, so that the memory they read
    // into or write from outlives this object until they have completed.
    std::shared_ptr<Buffers> buffers_;
    // Shared so that a callback running keeps itself alive when it is
    // replaced or released (by cancel(), say) during its own call.
    std::shared_ptr<const ReadyHandler> onReady_;
    std::shared_ptr<const FrameHandler> onFrame_;
    std::shared_ptr<const CloseHandler> onClose_;
    std::shared_ptr<const WaitingHandler> onWaiting_;
    std::uint32_t receiveLimit_ = maxReceivedPayload;
    bool started_ = false;
    bool closed_ = false;
};

std::ostream& operator<<(std::ostream& out, const FramedConnection::Error& error);

}  // namespace varelo

template <>
struct fmt::formatter<varelo::FramedConnection::Error> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const varelo::FramedConnection::Error& error, FormatContext& context) const {
        return fmt::formatter<std::string_view>::format(error.describe(), context);
    }
};
