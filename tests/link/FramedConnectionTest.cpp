/*
 * Tests FramedConnection, which carries payloads behind a four-byte big-endian length, over real
 * loopback TCP sockets. Most tests wrap one socket in a connection and drive the other end by
 * hand, so they control exactly which bytes arrive and how the stream ends. The fixture's
 * io_context runs on the test thread, and a Recorder notes what the connection reports. Callbacks
 * are set before start(). Many tests drain the context after the close, to show that nothing is
 * reported later; one test uses a SerialExecutor instead, to cover calls from another thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string_view>

#include "varelo/base/IoExecutor.h"
#include "varelo/link/FramedConnection.h"

using namespace std::chrono_literals;

namespace varelo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using asio::ip::tcp;

Bytes text(std::string_view value) {
    return Bytes(value.begin(), value.end());
}

// Fills a payload with bytes that depend on position and seed. The i / 251 term keeps the pattern
// from repeating every 256 bytes: with seed 0, byte 0 is 0 but byte 256 is 1. A lost, doubled or
// shifted block therefore shows up in a comparison.
Bytes pattern(std::size_t size, unsigned seed = 0) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<std::uint8_t>((i * 31 + seed * 7 + i / 251) & 0xff);
    }
    return out;
}

// Writes the length with the highest byte first, so 258 becomes 00 00 01 02. It does not use
// encodeHeader(), so a mistake there cannot cancel itself out in these tests.
Bytes header(std::uint32_t length) {
    return {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
}

Bytes frame(const Bytes& payload) {
    Bytes out = header(static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes operator+(Bytes left, const Bytes& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// Two ends of a real loopback TCP connection, as the server's accept gives it.
struct TcpPair {
    tcp::socket local;
    tcp::socket remote;
};

// Port 0 lets the system choose a free port, which local_endpoint() then gives. The blocking
// connect() can finish before accept() is called, because the kernel completes the handshake for a
// listening socket; one thread is therefore enough.
TcpPair connectedPair(asio::io_context& io) {
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket remote(io);
    remote.connect(acceptor.local_endpoint());
    tcp::socket local = acceptor.accept();
    // Without Nagle's delay the small writes of the split-frame cases go out at once instead of
    // being held back and merged.
    local.set_option(tcp::no_delay(true));
    remote.set_option(tcp::no_delay(true));
    return {std::move(local), std::move(remote)};
}

// What a connection reported, in the order it did.
struct Recorder {
    int readies = 0;
    std::vector<Bytes> frames;
    int closes = 0;
    std::optional<FramedConnection::Error> error;

    // The callbacks keep a plain pointer to this recorder, so it must stay where it is for as long
    // as the connection can still report. A test may replace a single callback afterwards and keep
    // the others.
    void attach(FramedConnection& connection) {
        connection.onReady([this] { ++readies; });
        connection.onFrame([this](Bytes payload) {
            EXPECT_EQ(readies, 1) << "a frame before onReady";
            EXPECT_EQ(closes, 0) << "a frame after onClose";
            frames.push_back(std::move(payload));
        });
        connection.onClose([this](std::optional<FramedConnection::Error> reason) {
            // Counted instead of flagged, so that a second report of the close is noticed.
            ++closes;
            error = reason;
        });
    }
};

// Runs the io_context on the test thread: everything the connection does
// happens inside runUntil().
class FramedConnectionTest : public testing::Test {
protected:
    // Runs until done() holds; false after 10 s, or once nothing is left to run.
    bool runUntil(const std::function<bool()>& done) {
        // done() is checked again after each handler, so a test sees the state right after the
        // step it waits for and not after everything else that was ready.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            io.restart();  // an earlier run may have left it stopped for want of work
            // A result of 0 has two meanings: the 20 ms passed with work still pending, or the
            // context has no work left and stopped. Only the second ends the wait early, since
            // nothing could then make done() true.
            if (io.run_one_for(20ms) == 0 && io.stopped()) {
                return done();
            }
        }
        return true;
    }

    // Runs until nothing is left to run; false if work remains after 10 s.
    bool drain() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // One restart is enough here, because the loop returns the first time the context stops.
        io.restart();
        while (std::chrono::steady_clock::now() < deadline) {
            // The context stops only when no operation is outstanding, so a read or write left
            // pending by a connection makes drain() return false after its ten seconds.
            if (io.run_one_for(20ms) == 0 && io.stopped()) {
                return true;
            }
        }
        return false;
    }

    // Runs a step on the io_context, where an owner calls the connection.
    void onIo(std::function<void()> step) {
        // Shared with the handler, which would outlive this call if the wait timed out.
        auto done = std::make_shared<bool>(false);
        asio::post(io, [step = std::move(step), done] {
            step();
            *done = true;
        });
        // In a helper, ASSERT_TRUE leaves only the helper. After a timeout the failure is
        // recorded, but the calling test goes on.
        ASSERT_TRUE(runUntil([&] { return *done; }));
    }

    void writeRaw(tcp::socket& socket, Bytes data) {
        // async_write does not copy the data, so the handler holds the buffer until the write is
        // over, even if this function has already given up waiting.
        auto buffer = std::make_shared<Bytes>(std::move(data));
        auto done = std::make_shared<bool>(false);
        asio::async_write(socket, asio::buffer(*buffer),
                          [buffer, done](const asio::error_code&, std::size_t) { *done = true; });
        // The connection's own handlers run during this wait as well, which is how it takes in one
        // write before the next. A write error also counts as done, since some tests write to a
        // peer that may already be gone.
        ASSERT_TRUE(runUntil([&] { return *done; }));
    }

    // Reads what the peer sends until its stream ends; returns how it ended.
    asio::error_code readToEnd(tcp::socket& socket, Bytes& into) {
        auto result = std::make_shared<std::optional<asio::error_code>>();
        // With no completion condition the read goes on until an error ends it, so eof is the
        // normal result of a peer that closes properly. The caller's buffer must live until then.
        asio::async_read(socket, asio::dynamic_buffer(into),
                         [result](const asio::error_code& error, std::size_t) { *result = error; });
        EXPECT_TRUE(runUntil([&] { return result->has_value(); }));
        // timed_out stands for a read that never completed, so callers need not handle an empty
        // result.
        return result->value_or(asio::error::timed_out);
    }

    asio::io_context io;
};

// ---- The header as pure functions ----

TEST(FrameHeader, DecodesLengthsUpToOneMebibyte) {
    struct Case {
        std::array<std::uint8_t, 4> bytes;
        std::optional<std::uint32_t> length;  // none: tooLarge
    };
    // The limit is inclusive: 00 10 00 00 is 1,048,576 and passes, one more does not. In 01 00 00
    // 00 only the top byte is set, so a decoder that dropped it would see a length of 0 and
    // accept.
    const Case cases[] = {
        {{0x00, 0x00, 0x00, 0x00}, 0},
        {{0x00, 0x00, 0x01, 0x02}, 258},
        {{0x00, 0x0f, 0xff, 0xff}, 1'048'575},
        {{0x00, 0x10, 0x00, 0x00}, 1'048'576},
        {{0x00, 0x10, 0x00, 0x01}, std::nullopt},
        {{0x01, 0x00, 0x00, 0x00}, std::nullopt},
        {{0xff, 0xff, 0xff, 0xff}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto decoded = FramedConnection::decodeHeader(c.bytes);
        if (c.length) {
            ASSERT_TRUE(decoded.ok());
            EXPECT_EQ(*decoded, *c.length);
        } else {
            ASSERT_FALSE(decoded.ok());
            EXPECT_EQ(decoded.error(), FramedConnection::FrameError::tooLarge);
        }
    }
}

TEST(FrameHeader, EncodesAnyLengthThirtyTwoBitsHoldAndRefusesLonger) {
    using Header = std::array<std::uint8_t, 4>;
    EXPECT_EQ(FramedConnection::encodeHeader(0), (Header{0, 0, 0, 0}));
    // Well above what decodeHeader() accepts: the receive limit does not bind the encoder, which
    // refuses only what four bytes cannot hold.
    EXPECT_EQ(FramedConnection::encodeHeader(2'000'000), (Header{0x00, 0x1e, 0x84, 0x80}));
    EXPECT_EQ(FramedConnection::encodeHeader(0xffff'ffff), (Header{0xff, 0xff, 0xff, 0xff}));
    // The low 32 bits of this length are all zero, so a plain cast would announce an empty frame
    // in front of 4 GiB of data.
    EXPECT_EQ(FramedConnection::encodeHeader(std::size_t{1} << 32), std::nullopt);
}

TEST(FrameError, DescribesItselfForLogs) {
    EXPECT_EQ(FramedConnection::Error(FramedConnection::FrameError::peerNotReading).describe(),
              "peer not reading");
    EXPECT_EQ(FramedConnection::Error(FramedConnection::FrameError::tooLarge).describe(),
              "frame too large");
    const FramedConnection::Error network(asio::error_code(asio::error::connection_reset));
    // The expected text is built from the error code's own message, because its wording differs
    // between platforms.
    EXPECT_EQ(fmt::format("{}", network),
              "network: " + asio::error_code(asio::error::connection_reset).message());
    // An error from the network has no frame error, so a caller can tell the two kinds apart by
    // which accessor holds a value.
    EXPECT_EQ(network.networkError(), asio::error::connection_reset);
    EXPECT_EQ(network.frameError(), std::nullopt);
}

// ---- Reading a byte stream: one table of what the peer writes ----

enum class PeerThen { staysOpen, shutsDown, resets };
// What onClose must report: clean means no error at all, tooLarge the frame error, and reset the
// network's connection_reset.
enum class Outcome { clean, tooLarge, reset };

// One conversation: what the peer writes, how it then leaves its stream, and the payloads, without
// headers, that must come out in this order. A frame the stream cuts short is not among them.
struct StreamCase {
    std::string name;
    std::vector<Bytes> writes;  // each written (and taken in) before the next
    PeerThen then;
    std::vector<Bytes> frames;
    Outcome outcome;
};

// Splits a frame so that each byte is a write of its own. A payload of 300 bytes gives 304 writes,
// so both the header and the body have to be put together from many reads.
std::vector<Bytes> singleBytes(const Bytes& data) {
    std::vector<Bytes> out;
    for (const auto byte : data) {
        out.push_back({byte});
    }
    return out;
}

// An end of stream counts as clean wherever it falls, even inside a frame: header(5) followed by
// "ab" promises five bytes and brings two, so no frame is delivered and no error reported. Only a
// reset or a length over the limit closes with an error.
const StreamCase streamCases[] = {
    {"EmptyFrameThenNextFrame",
     {frame({}) + frame(text("x"))},
     PeerThen::shutsDown,
     {{}, text("x")},
     Outcome::clean},
    {"TwoFramesInOneWrite",
     {frame(text("first")) + frame(text("second"))},
     PeerThen::shutsDown,
     {text("first"), text("second")},
     Outcome::clean},
    {"FrameSplitIntoSingleBytes",
     singleBytes(frame(pattern(300))),
     PeerThen::shutsDown,
     {pattern(300)},
     Outcome::clean},
    {"OneMebibyteFrameAccepted",
     {frame(pattern(1'048'576))},
     PeerThen::shutsDown,
     {pattern(1'048'576)},
     Outcome::clean},
    // The peer keeps its stream open: waiting for the body would hang.
    {"OneByteMoreIsTooLargeAndNotRead",
     {header(1'048'577)},
     PeerThen::staysOpen,
     {},
     Outcome::tooLarge},
    {"CleanEndAfterTwoHeaderBytes",
     {frame(text("abc")) + Bytes{0x00, 0x00}},
     PeerThen::shutsDown,
     {text("abc")},
     Outcome::clean},
    {"CleanEndInsideBody", {header(5) + text("ab")}, PeerThen::shutsDown, {}, Outcome::clean},
    {"ResetInsideHeader", {Bytes{0x00, 0x00}}, PeerThen::resets, {}, Outcome::reset},
};

class FramedConnectionStreamTest : public FramedConnectionTest,
                                   public testing::WithParamInterface<StreamCase> {};

TEST_P(FramedConnectionStreamTest, DeliversWholeFramesThenClosesOnce) {
    const StreamCase& c = GetParam();
    auto [local, remote] = connectedPair(io);
    auto connection = FramedConnection::create(std::move(local));
    Recorder recorder;
    recorder.attach(*connection);
    // The callbacks are attached before this call, so no event can arrive without a receiver.
    connection->start();
    EXPECT_EQ(recorder.readies, 0) << "onReady fires on the executor, not inside start()";

    for (const auto& bytes : c.writes) {
        writeRaw(remote, bytes);
    }
    if (c.then == PeerThen::shutsDown) {
        remote.shutdown(tcp::socket::shutdown_send);
    } else if (c.then == PeerThen::resets) {
        // Closing with a linger time of zero sends a reset instead of the normal end of stream,
        // which the connection must report as an error and not as a clean close.
        remote.set_option(asio::socket_base::linger(true, 0));
        remote.close();
    }
    ASSERT_TRUE(runUntil([&] { return recorder.closes > 0; }));
    // Runs whatever the close left behind, so a late frame or a second close would be counted by
    // the checks below.
    ASSERT_TRUE(drain());

    EXPECT_EQ(recorder.readies, 1);
    // Stops the test on a mismatch, since the loop below indexes both lists.
    ASSERT_EQ(recorder.frames.size(), c.frames.size());
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
        // The size is checked on its own so that a failure tells a short frame from one with
        // altered bytes.
        EXPECT_EQ(recorder.frames[i].size(), c.frames[i].size()) << "frame " << i;
        EXPECT_TRUE(recorder.frames[i] == c.frames[i]) << "frame " << i;
    }
    EXPECT_EQ(recorder.closes, 1);
    EXPECT_TRUE(connection->closed());
    switch (c.outcome) {
        case Outcome::clean:
            EXPECT_EQ(recorder.error, std::nullopt);
            break;
        case Outcome::tooLarge:
            EXPECT_EQ(recorder.error,
                      FramedConnection::Error(FramedConnection::FrameError::tooLarge));
            break;
        case Outcome::reset:
            EXPECT_EQ(recorder.error,
                      FramedConnection::Error(asio::error_code(asio::error::connection_reset)));
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, FramedConnectionStreamTest, testing::ValuesIn(streamCases),
                         [](const testing::TestParamInfo<StreamCase>& param) {
                             // GoogleTest builds the test's name from this, so the case names must
                             // be unique and hold only letters, digits and underscores.
                             return param.param.name;
                         });

// A header announcing the largest frame costs only what has arrived, and
// the frame still arrives whole once the rest follows.
TEST_F(FramedConnectionTest, BodyBufferGrowsOnlyAsBytesArrive) {
    const Bytes payload = pattern(FramedConnection::maxReceivedPayload, 5);
    const Bytes wire = frame(payload);
    auto [local, remote] = connectedPair(io);
    auto connection = FramedConnection::create(std::move(local));
    Recorder recorder;
    recorder.attach(*connection);
    connection->start();

    // The header announces the whole payload, but only 100 bytes of it follow for now.
    writeRaw(remote, Bytes(wire.begin(), wire.begin() + 4 + 100));
    io.restart();
    // writeRaw() returns once the bytes are written, which can be before the connection has read
    // them; this gives it time to do so.
    io.run_for(200ms);
    // A capacity above 0 proves that the body read has begun, so the upper bound below is not met
    // merely because nothing has happened yet.
    EXPECT_GT(connection->bufferedCapacity(), 0U);
    EXPECT_LE(connection->bufferedCapacity(), FramedConnection::bodyBufferStart);

    writeRaw(remote, Bytes(wire.begin() + 4 + 100, wire.end()));
    ASSERT_TRUE(runUntil([&] { return !recorder.frames.empty(); }));
    EXPECT_TRUE(recorder.frames.front() == payload);
    // The delivered frame leaves no body memory behind in the connection.
    EXPECT_EQ(connection->bufferedCapacity(), 0U);
}

// A lowered limit refuses a header above it without reading the body; one
// raised from onFrame already covers the next header.
TEST_F(FramedConnectionTest, ReceiveLimitAppliesFromTheNextHeaderOn) {
    constexpr std::uint32_t limit = 64;
    auto [local, remote] = connectedPair(io);
    auto connection = FramedConnection::create(std::move(local));
    connection->setReceiveLimit(limit);
    Recorder recorder;
    recorder.attach(*connection);
    // Replaces only the recorder's onFrame; its onReady and onClose stay in place. Capturing the
    // local pointer by reference also keeps the connection from owning itself through its
    // callback.
    connection->onFrame([&](Bytes payload) {
        recorder.frames.push_back(std::move(payload));
        connection->setReceiveLimit(FramedConnection::maxReceivedPayload);
    });
    connection->start();
    // Both frames go out in one write. The first has exactly 64 bytes and passes the old limit;
    // the second has 65 and passes only if the limit raised in onFrame applies before its header
    // is checked.
    writeRaw(remote, frame(pattern(limit)) + frame(pattern(limit + 1)));
    ASSERT_TRUE(runUntil([&] { return recorder.frames.size() == 2; }));
    EXPECT_TRUE(recorder.frames[1] == pattern(limit + 1));

    auto [local2, remote2] = connectedPair(io);
    auto strict = FramedConnection::create(std::move(local2));
    strict->setReceiveLimit(limit);
    Recorder refused;
    refused.attach(*strict);
    strict->start();
    // Only the header: the body is never waited for.
    writeRaw(remote2, header(limit + 1));
    ASSERT_TRUE(runUntil([&] { return refused.closes > 0; }));
    EXPECT_TRUE(refused.frames.empty());
    EXPECT_EQ(refused.error, FramedConnection::Error(FramedConnection::FrameError::tooLarge));
    // The refusal comes before any memory is set aside for the body.
    EXPECT_EQ(strict->bufferedCapacity(), 0U);
}

// ---- Writing ----

TEST_F(FramedConnectionTest, SendsAboveTheReceiveLimitAreWrittenWholeAndRefusedByTheReceiver) {
    // Larger than a receiver takes but allowed for a sender, as the limit applies to incoming
    // frames only.
    const Bytes payload = pattern(2'000'000, 3);

    auto [local, remote] = connectedPair(io);
    auto sender = FramedConnection::create(std::move(local));
    sender->start();
    sender->send(payload);
    Bytes wire;
    auto wanted = std::make_shared<bool>(false);
    // Exactly 2,000,004 bytes, header included: async_read completes when the buffer is full or
    // the stream fails, so no end of stream is needed.
    wire.resize(4 + payload.size());
    asio::async_read(remote, asio::buffer(wire),
                     [wanted](const asio::error_code&, std::size_t) { *wanted = true; });
    ASSERT_TRUE(runUntil([&] { return *wanted; }));
    EXPECT_TRUE(wire == frame(payload));

    // The same payload between two connections: the sender does not hold it back, and the receiver
    // closes with tooLarge without delivering any of it.
    auto [senderSide, receiverSide] = connectedPair(io);
    auto bigSender = FramedConnection::create(std::move(senderSide));
    auto receiver = FramedConnection::create(std::move(receiverSide));
    Recorder recorder;
    recorder.attach(*receiver);
    receiver->start();
    bigSender->start();
    bigSender->send(payload);
    ASSERT_TRUE(runUntil([&] { return recorder.closes > 0; }));
    EXPECT_TRUE(recorder.frames.empty());
    EXPECT_EQ(recorder.error, FramedConnection::Error(FramedConnection::FrameError::tooLarge));
}

// Sends from another thread, many of them queued behind a large one in flight
// (together under maxQueuedBytes, so the burst may wait whole).
TEST(FramedConnectionOnSerialExecutor, ManySendsArriveWholeAndInOrder) {
    SerialExecutor executor("frames.test");
    auto [local, remote] = connectedPair(executor.context());
    auto sender = FramedConnection::create(std::move(local));
    auto receiver = FramedConnection::create(std::move(remote));

    constexpr unsigned count = 300;
    std::vector<Bytes> expected;
    for (unsigned i = 0; i < count; ++i) {
        // Gives lengths spread from 0 up to below 20,000: the first four are 0, 7919, 15838 and
        // 3757. The seed makes neighbouring payloads differ, so frames that changed places are
        // noticed.
        expected.push_back(pattern((i * 7919) % 20'000, i));
    }
    std::vector<Bytes> received;
    std::promise<void> allReceived;
    receiver->onFrame([&](Bytes payload) {
        // Only the executor touches this list until the promise is set. Waiting on its future then
        // makes it visible to the test thread without a lock.
        received.push_back(std::move(payload));
        if (received.size() == count) {
            allReceived.set_value();
        }
    });
    std::promise<std::optional<FramedConnection::Error>> closed;
    sender->onClose([&](auto error) { closed.set_value(error); });
    receiver->start();
    sender->start();
    for (const auto& payload : expected) {
        sender->send(payload);
    }
    ASSERT_EQ(allReceived.get_future().wait_for(30s), std::future_status::ready);
    ASSERT_EQ(received.size(), expected.size());
    for (unsigned i = 0; i < count; ++i) {
        ASSERT_TRUE(received[i] == expected[i]) << "frame " << i;
    }

    // cancel() from this thread is posted; both are released on the executor.
    sender->cancel();
    // Taking the future after cancel() is fine, since a promise keeps its value even when it is
    // set before anyone waits.
    auto closeReason = closed.get_future();
    ASSERT_EQ(closeReason.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(closeReason.get(), std::nullopt);
    std::promise<void> released;
    // Letting go on the executor means no handler of either connection can be running at that
    // moment. The wait below is needed because this lambda refers to locals of the test.
    asio::post(executor.context(), [&] {
        sender.reset();
        receiver.reset();
        released.set_value();
    });
    released.get_future().wait();
}

TEST_F(FramedConnectionTest, WriteErrorClosesWithThatError) {
    auto [local, remote] = connectedPair(io);
    auto connection = FramedConnection::create(std::move(local));
    Recorder recorder;
    recorder.attach(*connection);
    // Not started, so only a write can notice the reset.
    remote.set_option(asio::socket_base::linger(true, 0));
    remote.close();
    ASSERT_TRUE(runUntil([&] {
        // Sending from inside the condition keeps the context supplied with work. A single write
        // might be accepted before the reset is noticed, and runUntil() would then run dry and
        // give up.
        if (recorder.closes == 0) {
            connection->send(pattern(1000));
        }
        return recorder.closes > 0;
    }));
    ASSERT_TRUE(drain());
    EXPECT_EQ(recorder.closes, 1);
    ASSERT_TRUE(recorder.error.has_value());
    const auto network = recorder.error->networkError();
    ASSERT_TRUE(network.has_value());
    // Which error appears depends on when the write meets the reset: the first failing call
    // usually gets connection_reset, later ones broken_pipe.
    EXPECT_TRUE(*network == asio::error::connection_reset || *network == asio::error::broken_pipe)
        << network->message();
}

// A peer that never reads: once the kernel's buffers are full, frames wait,
// and the one that would make more than maxQueuedBytes wait closes the
// connection instead of queueing.
TEST_F(FramedConnectionTest, PeerThatDoesNotReadIsClosedOnceTheQueueIsFull) {
    auto [local, remote] = connectedPair(io);
    // Small kernel buffers fill after little data, so the frames soon have to wait in the
    // connection's own queue.
    local.set_option(asio::socket_base::send_buffer_size(4096));
    remote.set_option(asio::socket_base::receive_buffer_size(4096));
    auto connection = FramedConnection::create(std::move(local));
    Recorder recorder;
    recorder.attach(*connection);
    connection->start();

    const Bytes payload = pattern(100'000);
    std::size_t mostQueued = 0;
    int sends = 0;
    // The cap ends the loop after about 100 MB if the queue limit never takes effect.
    while (recorder.closes == 0 && sends < 1000) {
        onIo([&] {
            connection->send(payload);
            // Read in the same step as the send, before a write can shrink the queue. The maximum
            // is kept because the send that closes the connection leaves nothing queued.
            mostQueued = std::max(mostQueued, connection->queuedBytes());
        });
        ++sends;
    }
    ASSERT_EQ(recorder.closes, 1);
    EXPECT_EQ(recorder.error,
              FramedConnection::Error(FramedConnection::FrameError::peerNotReading));
    EXPECT_LE(mostQueued, FramedConnection::maxQueuedBytes);
    // Together with the line above this brackets the limit: it is never exceeded, and the close
    // does not come early, as the queue had reached to within 200,000 bytes of it.
    EXPECT_GT(mostQueued, FramedConnection::maxQueuedBytes - 2 * payload.size());
    EXPECT_EQ(connection->queuedBytes(), 0U);
    ASSERT_TRUE(drain());
    EXPECT_EQ(recorder.closes, 1);
}

// ---- Closing ----

TEST_F(FramedConnectionTest, OnFrameMayCancelAndNoFurtherPayloadArrives) {
    auto [local, remote] = connectedPair(io);
    auto connection = FramedConnection::create(std::move(local));
    int frames = 0;
    int closes = 0;
    bool insideOnFrame = false;
    bool closedInsideOnFrame = false;
    // A weak pointer, because a connection that owned itself through its own callback would never
    // be released. The lock() succeeds as the test still holds the connection.
    connection->onFrame([&, weak = std::weak_ptr(connection)](Bytes) {
        ++frames;
        insideOnFrame = true;
        weak.lock()->cancel();
        insideOnFrame = false;
    });
    connection->onClose([&](auto error) {
        ++closes;
        // True only if cancel() calls onClose before it returns, while onFrame is still on the
        // stack. An owner must therefore expect its close handler to run inside its own cancel().
        closedInsideOnFrame = insideOnFrame;
        EXPECT_EQ(error, std::nullopt);
    });
    connection->start();
    // All three frames go out in one write, so the later ones may already have arrived when the
    // first callback cancels.
    writeRaw(remote, frame(text("one")) + frame(text("two")) + frame(text("three")));

    Bytes rest;
    const auto end = readToEnd(remote, rest);
    // Closing a socket that still holds unread data makes TCP send a reset instead of a normal
    // end, and how much was read by then depends on timing.
    EXPECT_TRUE(end == asio::error::eof || end == asio::error::connection_reset) << end.message();
    ASSERT_TRUE(drain());
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(closedInsideOnFrame);
}

TEST_F(FramedConnectionTest, CancelTwiceAndSendAfterCloseDoNothingAndCallbacksAreReleased) {
    auto [local, remote] = connectedPair(io);
    auto connection = FramedConnection::create(std::move(local));
    // Each of the four callbacks takes a copy, and the test drops its own before start(). The weak
    // pointer therefore expires only when the connection has destroyed all four.
    auto captured = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = captured;
    int closes = 0;
    connection->onReady([captured] {});
    connection->onFrame([captured](Bytes) { ADD_FAILURE() << "no frame was sent"; });
    connection->onWaiting([captured](asio::error_code) {});
    connection->onClose([&closes, captured](auto error) {
        ++closes;
        EXPECT_EQ(error, std::nullopt);
    });
    captured.reset();
    connection->start();

    // One step does it all, so the second cancel() and the send() meet a connection that has only
    // just closed, with no other handler run in between.
    onIo([&] {
        connection->cancel();
        EXPECT_TRUE(connection->closed());
        connection->cancel();
        connection->send(text("late"));
    });
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(watch.expired()) << "callbacks outlived the close";

    Bytes written;
    // A clean end with nothing before it shows that the late payload never reached the wire.
    EXPECT_EQ(readToEnd(remote, written), asio::error::eof);
    EXPECT_TRUE(written.empty());
    ASSERT_TRUE(drain());
    EXPECT_EQ(closes, 1);
}

TEST_F(FramedConnectionTest, ReleasedWhileReadingNothingFires) {
    auto [local, remote] = connectedPair(io);
    auto connection = FramedConnection::create(std::move(local));
    int readies = 0;
    int reports = 0;
    auto captured = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = captured;
    connection->onReady([&readies, captured] { ++readies; });
    connection->onFrame([&reports, captured](Bytes) { ++reports; });
    connection->onClose([&reports, captured](auto) { ++reports; });
    captured.reset();
    connection->start();
    ASSERT_TRUE(runUntil([&] { return readies == 1; }));  // a header read is outstanding

    // Drops the last owner while a read is pending. The callbacks must be gone at once, so the
    // outstanding operation may not keep them alive until it completes.
    connection.reset();
    EXPECT_TRUE(watch.expired());
    // Our socket is gone: the peer may see its data refused with a reset.
    writeRaw(remote, frame(text("too late")));
    asio::error_code ignored;
    // The overload with an error code does not throw, which matters because the socket may already
    // have been reset by the write above.
    remote.shutdown(tcp::socket::shutdown_send, ignored);
    Bytes rest;
    const auto end = readToEnd(remote, rest);
    EXPECT_TRUE(end == asio::error::eof || end == asio::error::connection_reset) << end.message();
    EXPECT_TRUE(drain());
    EXPECT_EQ(reports, 0);
}

TEST_F(FramedConnectionTest, CallbackThatThrowsClosesTheConnectionInsteadOfEscaping) {
    auto [local, remote] = connectedPair(io);
    auto connection = FramedConnection::create(std::move(local));
    int frames = 0;
    Recorder recorder;
    recorder.attach(*connection);
    // Takes the place of the recorder's onFrame, so frames are counted here while the recorder
    // still notes the close.
    connection->onFrame([&](Bytes) {
        ++frames;
        throw std::runtime_error("owner failed");
    });
    connection->start();
    // The second frame is there to show that reading stops: it must not be delivered after the
    // first callback has thrown.
    writeRaw(remote, frame(text("one")) + frame(text("two")));
    // An exception that did escape would come out of the io_context's run call inside this wait
    // and fail the test here.
    ASSERT_TRUE(runUntil([&] { return recorder.closes > 0; }));
    ASSERT_TRUE(drain());
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(recorder.closes, 1);
    // The owner sees a general connection_aborted; the text of the exception is not part of the
    // reported error.
    EXPECT_EQ(recorder.error,
              FramedConnection::Error(std::make_error_code(std::errc::connection_aborted)));
}

}  // namespace
}  // namespace varelo
