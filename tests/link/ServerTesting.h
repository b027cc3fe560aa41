#pragma once

// What the remote server's tests share: a phone made of the real
// ClientHandshake, FramedConnection and SecureChannel that dials the server
// over loopback, a delegate that records every report as a line, an
// advertiser that records what it is asked and reports what the test says,
// and a fixture that runs the server with the io_context on the test thread
// and ManualExecutors for its queue, the main thread and the pairing store's
// keychain thread (a real pairing store over a keychain in memory).

#include <gtest/gtest.h>

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "varelo/base/ManualExecutor.h"
#include "varelo/link/ClientHandshake.h"
#include "varelo/link/FramedConnection.h"
#include "varelo/link/RemoteServer.h"
#include "varelo/link/RemoteServerDelegate.h"
#include "varelo/platform/ServiceAdvertiser.h"
#include "varelo/link/PairingStore.h"
#include "varelo/testing/GatedKeychain.h"
#include "varelo/testing/MemorySettingsStore.h"

namespace varelo::test {

// For a server whose queue runs on a thread of its own: runs the phones'
// io_context and the main executor until done() or 20 s of real time.
bool pumpUntil(asio::io_context& phoneIo, ManualExecutor& main, const std::function<bool()>& done);

// One phone. Given a handshake, it carries out its events as they come
// (sending, keeping the code, the secret or the channel); without one, it
// only records what the host sends. It never closes by itself.
class TestPhone {
public:
    // Dials the host on the loopback, or at `host`. The socket belongs to the
    // network namespace of the calling thread.
    TestPhone(asio::io_context& io, std::uint16_t port, std::optional<ClientHandshake> handshake,
              const Executor& clock);
    TestPhone(asio::io_context& io, const asio::ip::tcp::endpoint& host,
              std::optional<ClientHandshake> handshake, const Executor& clock);
    ~TestPhone();
    TestPhone(const TestPhone&) = delete;
    TestPhone& operator=(const TestPhone&) = delete;

    // The handshake's hello.
    void hello();
    // The phone's user's answer to the code.
    void confirm(PairingAnswer answer);
    // One plain frame.
    void sendFrame(const Bytes& payload);
    void sendHandshake(const HandshakeMessage& message);
    // One sealed record of the message.
    void send(const ClientMessage& message);
    // Seals and throws away one record: the next one carries the wrong counter.
    void skipRecord();
    void leave();

    std::vector<HandshakeMessage> handshakeMessages;
    std::vector<ServerMessage> messages;
    std::optional<std::string> code;
    std::optional<SecretKey> secret;
    std::optional<RejectReason> rejected;
    std::optional<HandshakeFailure> failure;
    std::shared_ptr<SecureChannel> channel;
    bool closed = false;
    // The queue's clock when the close arrived.
    TimePoint closedAt{};

private:
    void carryOut(ClientHandshake::Events events);
    void frameArrived(const Bytes& payload);

    const Executor& clock_;
    std::optional<ClientHandshake> handshake_;
    std::shared_ptr<FramedConnection> connection_;
};

// A connection that speaks no protocol: raw bytes, from a chosen local
// address (every 127.0.0.0/8 address reaches a loopback listener, so tests
// can play many hosts), and a read that notices the host's close.
class RawClient {
public:
    RawClient(asio::io_context& io, std::uint16_t port,
              asio::ip::address_v4 from = asio::ip::address_v4::loopback());
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Blocks until the bytes are written.
    void write(const Bytes& bytes);
    [[nodiscard]] bool closed() const { return state_->closed; }

private:
    struct State {
        explicit State(asio::io_context& io) : socket(io) {}
        asio::ip::tcp::socket socket;
        std::array<std::uint8_t, 256> buffer{};
        bool closed = false;
    };
    static void readOn(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

// Every report as one line, in order: "state advertising(4242)", "moved
// 4242 40123",
// "pairingRequested Ana's phone 123456", "pairingCancelled Ana's phone",
// "paired <deviceID> <name>", "connected <deviceID>", "disconnected
// <deviceID>", "received <deviceID> <message JSON>".
class RecordingDelegate final : public RemoteServerDelegate {
public:
    void serverStateChanged(const RemoteServer::State& state) override;
    void listenerMoved(std::uint16_t wanted, std::uint16_t port) override;
    void pairingRequested(const std::shared_ptr<PairingRequest>& request) override;
    void pairingCancelled(const std::shared_ptr<PairingRequest>& request) override;
    void paired(const std::string& deviceID, const std::string& deviceName) override;
    void peerConnected(const std::shared_ptr<RemotePeer>& peer) override;
    void peerDisconnected(const std::shared_ptr<RemotePeer>& peer) override;
    void received(const ClientMessage& message, const std::shared_ptr<RemotePeer>& peer) override;

    std::vector<std::string> lines;
    std::vector<RemoteServer::State> states;
    std::vector<std::shared_ptr<PairingRequest>> requests;
    std::vector<std::shared_ptr<PairingRequest>> cancelled;
    std::vector<std::shared_ptr<RemotePeer>> peers;
};

// What the server asked of its advertiser, and a way to report back.
struct AdvertiserLog {
    enum class Answer { registerAtOnce, stayQuiet };

    Answer answer = Answer::registerAtOnce;
    std::vector<ServiceAdvertiser::Service> advertised;
    int stops = 0;
    bool alive = false;
    Executor* executor = nullptr;
    std::weak_ptr<ServiceAdvertiserDelegate> delegate;

    // Posts a report to the advertiser's executor, as Avahi's would.
    void report(std::function<void(ServiceAdvertiserDelegate&)> call);
    RemoteServer::AdvertiserFactory factory(std::shared_ptr<AdvertiserLog> self);
};

class ServerTest : public ::testing::Test {
protected:
    static constexpr const char* hostID = "5E1F3C2A-0000-4000-8000-00000000CAFE";
    static constexpr const char* hostName = "Stage Laptop";

    ~ServerTest() override;

    // Creates and starts the server and runs until `ready` holds: by
    // default, until it reports advertising or a failure.
    void startServer(std::optional<std::uint16_t> fixedPort = std::nullopt,
                     std::function<bool()> ready = {});
    std::uint16_t port() const { return server->port(); }

    // Runs io, queue and main until the condition holds; false after 10 s
    // of real time (loopback I/O only; timers move with advance()).
    [[nodiscard]] bool runUntil(const std::function<bool()>& done);
    // Runs io and queue until the condition holds, while the main thread's
    // reports wait; false after 10 s of real time.
    [[nodiscard]] bool runLinkUntil(const std::function<bool()>& done);
    // Runs io, queue and main for a little real time: long enough for a
    // close or a frame in flight over loopback to arrive.
    void pump();
    // Moves the queue's clock, then lets what that caused arrive.
    void advance(Duration duration);

    std::unique_ptr<TestPhone> phone(std::optional<ClientHandshake> handshake);
    // A phone resuming with a secret the host knows; runs until connected.
    std::unique_ptr<TestPhone> connectedPhone(const std::string& deviceID);
    // A phone that paired and is waiting for the user's answer.
    std::unique_ptr<TestPhone> pairingPhone(const std::string& deviceID,
                                            const std::string& deviceName);

    // Keeps a new secret for the device, as a pairing would have; the same
    // one on later calls.
    SecretKey knownDevice(const std::string& deviceID);
    // The secret the store keeps for the device, if any.
    std::optional<SecretKey> storedSecret(const std::string& deviceID) const;

    asio::io_context io;
    ManualExecutor queue;
    ManualExecutor main;
    ManualExecutor keychainQueue;
    std::shared_ptr<MemorySettingsStore> settings = std::make_shared<MemorySettingsStore>();
    std::shared_ptr<GatedKeychain> keychain = std::make_shared<GatedKeychain>();
    // Built by startServer() unless the test gave one.
    std::shared_ptr<PairingStore> store;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<AdvertiserLog> advertiser = std::make_shared<AdvertiserLog>();
    bool pairingAllowed = true;
    std::shared_ptr<RemoteServer> server;

private:
    enum class Main { runs, waits };
    [[nodiscard]] bool run(const std::function<bool()>& done, Main main);
};

}  // namespace varelo::test
