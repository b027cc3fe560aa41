#pragma once

// What the server's benchmarks share: latencies reported as percentiles, a
// phone on a blocking socket, and the server on its own SerialExecutor
// (its production thread) knowing one device.

#include <benchmark/benchmark.h>

#include <array>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "Percentiles.h"
#include "varelo/base/IoExecutor.h"
#include "varelo/base/ManualExecutor.h"
#include "varelo/link/ClientHandshake.h"
#include "varelo/link/PairingStore.h"
#include "varelo/link/RemoteServer.h"
#include "varelo/link/SecureChannel.h"
#include "varelo/protocol/Json.h"
#include "varelo/testing/MemoryKeychain.h"
#include "varelo/testing/MemorySettingsStore.h"

namespace varelo::bench {

using Micros = std::chrono::duration<double, std::micro>;

// Reports the median, 99th percentile and maximum of the measured iterations.
class Latencies {
public:
    explicit Latencies(benchmark::State& state) : state_(state) {}
    ~Latencies() { reportPercentiles(state_, std::move(samples_)); }
    template <typename Work>
    void measure(Work&& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const Micros elapsed = std::chrono::steady_clock::now() - start;
        samples_.push_back(elapsed.count());
        state_.SetIterationTime(elapsed.count() / 1e6);
    }

private:
    benchmark::State& state_;
    std::vector<double> samples_;
};

// The phone's end: frames over a blocking socket.
class BlockingPhone {
public:
    BlockingPhone(asio::io_context& io, std::uint16_t port) : socket_(io) {
        socket_.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port));
        socket_.set_option(asio::ip::tcp::no_delay(true));
    }

    void write(const Bytes& payload) {
        const auto size = static_cast<std::uint32_t>(payload.size());
        const std::array<std::uint8_t, 4> header{
            static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
            static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
        const std::array<asio::const_buffer, 2> frame{asio::buffer(header), asio::buffer(payload)};
        asio::write(socket_, frame);
    }
    Bytes read() {
        std::array<std::uint8_t, 4> header{};
        asio::read(socket_, asio::buffer(header));
        Bytes payload(std::size_t{header[0]} << 24 | std::size_t{header[1]} << 16 |
                      std::size_t{header[2]} << 8 | std::size_t{header[3]});
        asio::read(socket_, asio::buffer(payload));
        return payload;
    }
    void writeMessage(const HandshakeMessage& message) {
        const auto json = encode(message).value();
        write(Bytes(json.begin(), json.end()));
    }

    // Runs a resume handshake to its end; the channel, or none.
    std::shared_ptr<SecureChannel> resume(const SecretKey& secret, const std::string& hostID) {
        auto handshake = ClientHandshake::resume({"bench", "Bench phone"}, hostID, secret);
        std::shared_ptr<SecureChannel> channel;
        auto events = handshake.start();
        while (true) {
            for (auto& event : events) {
                if (const auto* send = std::get_if<ClientHandshake::Send>(&event)) {
                    writeMessage(send->message);
                } else if (auto* established = std::get_if<ClientHandshake::Established>(&event)) {
                    channel = established->channel;
                }
            }
            if (channel || handshake.isFinished()) {
                return channel;
            }
            const Bytes answer = read();
            auto message = decodeHandshakeMessage(
                {reinterpret_cast<const char*>(answer.data()), answer.size()});
            auto next = handshake.handle(message.value());
            if (!next) {
                return nullptr;
            }
            events = std::move(*next);
        }
    }

    // A sealed ping, and the pong opened.
    bool ping(SecureChannel& channel) {
        static const std::string pingJson = encode(ClientMessage{ClientMessage::Ping{}}).value();
        write(channel.seal(textBytes(pingJson)).value());
        return channel.open(read()).ok();
    }

private:
    asio::ip::tcp::socket socket_;
};

class NullAdvertiser final : public ServiceAdvertiser {
public:
    void advertise(Service) override {}
    void stop() override {}
};

// Runs the work on the executor's thread and waits for its result.
template <typename Work>
auto onThreadOf(SerialExecutor& executor, Work work) {
    std::promise<decltype(work())> result;
    asio::post(executor.context(), [&] { result.set_value(work()); });
    return result.get_future().get();
}

// The server on its own SerialExecutor, knowing one device.
class BenchServer {
public:
    BenchServer() {
        server_ = RemoteServer::create(
            hostID, "Bench host", std::nullopt,
            {queue_.context(), queue_, main_, std::make_shared<MemorySettingsStore>(),
             [](Executor&, std::weak_ptr<ServiceAdvertiserDelegate>) {
                 return std::make_unique<NullAdvertiser>();
             }});
        auto keychain = std::make_shared<MemoryKeychain>();
        (void)keychain->store(PairingStore::defaultService, "bench", "Bench phone", secret_);
        server_->setPairingStore(PairingStore::create(
            std::make_shared<MemorySettingsStore>(), std::move(keychain), keychainQueue_,
            std::string(PairingStore::defaultService),
            PairingStore::defaultsKeyFor(PairingStore::defaultService)));
        server_->start();
        port_ = onThreadOf(queue_, [this] { return server_->port(); });
    }
    ~BenchServer() {
        // Sockets go on the thread that runs them.
        onThreadOf(queue_, [this] {
            server_.reset();
            return 0;
        });
    }

    std::uint16_t port() const { return port_; }
    // The connections the server holds in their handshake, asked on its thread.
    std::size_t handshakes() {
        return onThreadOf(queue_, [this] { return server_->handshakeCount(); });
    }
    const SecretKey& secret() const { return secret_; }
    // Reports nobody listens to; run now and then so they do not pile up.
    void dropReports() { main_.runPending(); }

    static constexpr const char* hostID = "BENCH-HOST";

private:
    const SecretKey secret_ = SecretKey::random();
    SerialExecutor keychainQueue_{"varelo.keychain"};
    SerialExecutor queue_{"varelo.server"};
    ManualExecutor main_;
    std::shared_ptr<RemoteServer> server_;
    std::uint16_t port_ = 0;
};

}  // namespace varelo::bench
