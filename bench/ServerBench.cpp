// The remote server over loopback, on its production threads: the server on
// a SerialExecutor running its sockets' io_context, the phone on the
// benchmark's thread with blocking sockets. Each benchmark reports the
// median and 99th percentile of its iterations (p50_us, p99_us).
//
//  - BM_BareTcpRoundTrip: 32 bytes out and back through an echo thread; the
//    floor that everything else stands on.
//  - BM_PingPong: a sealed ping and its sealed pong over an established
//    channel (frame, open, JSON, seal, frame, both ways).
//  - BM_ConnectAndResume: connect, resume handshake, and one ping answered
//    (so that the host's side of the handshake has finished too).

#include <benchmark/benchmark.h>

#include <array>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <thread>

#include "BenchServer.h"

namespace {

using asio::ip::tcp;
using namespace varelo;
using namespace varelo::bench;

void BM_BareTcpRoundTrip(benchmark::State& state) {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket phone(io);
    phone.connect(acceptor.local_endpoint());
    tcp::socket host = acceptor.accept();
    phone.set_option(tcp::no_delay(true));
    host.set_option(tcp::no_delay(true));
    std::thread echo([&host] {
        std::array<std::uint8_t, 32> buffer{};
        asio::error_code error;
        while (asio::read(host, asio::buffer(buffer), error) == buffer.size()) {
            asio::write(host, asio::buffer(buffer), error);
        }
    });
    std::array<std::uint8_t, 32> message{};
    Latencies latencies(state);
    for (auto _ : state) {
        latencies.measure([&] {
            asio::write(phone, asio::buffer(message));
            asio::read(phone, asio::buffer(message));
        });
    }
    phone.close();
    echo.join();
}

void BM_PingPong(benchmark::State& state) {
    BenchServer server;
    asio::io_context io;
    BlockingPhone phone(io, server.port());
    const auto channel = phone.resume(server.secret(), BenchServer::hostID);
    if (!channel) {
        state.SkipWithError("the resume failed");
        return;
    }
    Latencies latencies(state);
    for (auto _ : state) {
        bool answered = false;
        latencies.measure([&] { answered = phone.ping(*channel); });
        if (!answered) {
            state.SkipWithError("a pong did not open");
            break;
        }
    }
    server.dropReports();
}

void BM_ConnectAndResume(benchmark::State& state) {
    BenchServer server;
    asio::io_context io;
    Latencies latencies(state);
    std::size_t count = 0;
    for (auto _ : state) {
        bool answered = false;
        latencies.measure([&] {
            BlockingPhone phone(io, server.port());
            const auto channel = phone.resume(server.secret(), BenchServer::hostID);
            answered = channel && phone.ping(*channel);
        });
        if (!answered) {
            state.SkipWithError("the handshake failed");
            break;
        }
        if (++count % 256 == 0) {
            server.dropReports();
        }
    }
    server.dropReports();
}

BENCHMARK(BM_BareTcpRoundTrip)->UseManualTime();
BENCHMARK(BM_PingPong)->UseManualTime();
BENCHMARK(BM_ConnectAndResume)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
