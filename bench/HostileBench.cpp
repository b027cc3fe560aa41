// The remote server under a crowd of hostile connections, on its production
// threads (the server on a SerialExecutor running its sockets' io_context).
// The hostile clients are raw blocking sockets in this same process, each
// from its own loopback address among 127.0.1.0 onwards, eight per address;
// their user-space cost is a descriptor and a few bytes each, so the
// resident memory measured is the server's.
//
//  - BM_HandshakeCrowdMemory/<kind>: resident memory with the server idle,
//    then with 1,000 connections each of which
//      0: sent a frame header announcing 1 MiB and nothing more,
//      1: sent a header at the handshake frame bound and all but one byte
//         of its body (the most a connection in its handshake can pin),
//      2: sent nothing.
//    Counters: rss_idle_MiB, rss_crowd_MiB, rss_delta_MiB, held (connections
//    the server still holds in their handshake), closed (hostile sockets the
//    server closed).
//  - BM_PingDuringCrowd/<below>: an established phone's ping and pong,
//    every half millisecond, while a thread opens 1,000 hostile connections
//    as fast as it can (a quarter of each kind above, and a quarter that
//    sent part of a hello), ten such crowds one after the other, the thread
//    at the lowest priority (1: the crowd's own connects stand for other
//    machines') or at the same one (0). Counters: p50_us, p99_us and max_us
//    of the pings sent while a crowd arrived, pings, crowd_ms (how long a
//    crowd took to arrive), held (handshakes the server held once a crowd
//    was in). Compare with bench_server's BM_PingPong run beside it, the
//    same ping without a crowd: on a loaded machine its tail shows what the
//    crowd does not cause.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "BenchServer.h"

namespace {

using asio::ip::tcp;
using namespace varelo;
using namespace varelo::bench;

constexpr std::size_t crowdSize = 1'000;
// The latency benchmark's crowds, one after the other, for enough pings.
constexpr int crowdWaves = 10;

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

std::array<std::uint8_t, 4> header(std::uint32_t length) {
    return {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
}

// One hostile connection: connects from 127.0.1.0 + index / 8 and writes
// what its kind says, then never reads.
tcp::socket hostile(asio::io_context& io, std::uint16_t port, std::size_t index, int kind) {
    tcp::socket socket(io);
    socket.open(tcp::v4());
    const auto from = asio::ip::address_v4((127U << 24) | (1U << 8) | (index / 8));
    socket.bind(tcp::endpoint(from, 0));
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    asio::error_code error;  // the server may have closed it already
    switch (kind) {
        case 0:
            asio::write(socket, asio::buffer(header(1'048'576)), error);
            break;
        case 1: {
            std::vector<std::uint8_t> frame(4 + RemoteServer::maxHandshakeFrame - 1, 'x');
            const auto bound = header(RemoteServer::maxHandshakeFrame);
            std::copy(bound.begin(), bound.end(), frame.begin());
            asio::write(socket, asio::buffer(frame), error);
            break;
        }
        case 3: {
            static const std::string partial = R"({"clientHello":{"_0":{"version":1,"mode")";
            const auto announced = header(200);
            asio::write(socket, asio::buffer(announced), error);
            asio::write(socket, asio::buffer(partial), error);
            break;
        }
        default:
            break;
    }
    return socket;
}

// Whether the server closed this connection: its end of the stream arrived.
bool closedByServer(tcp::socket& socket) {
    pollfd fd{socket.native_handle(), POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0) {
        return false;
    }
    std::array<char, 1> byte{};
    return ::recv(socket.native_handle(), byte.data(), byte.size(), MSG_DONTWAIT | MSG_PEEK) <= 0;
}

void BM_HandshakeCrowdMemory(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    for (auto _ : state) {
        BenchServer server;
        asio::io_context io;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // What an earlier run freed goes back, so it does not hide this one.
        ::malloc_trim(0);
        const double idle = residentMiB();
        std::vector<tcp::socket> crowd;
        crowd.reserve(crowdSize);
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < crowdSize; ++i) {
            crowd.push_back(hostile(io, server.port(), i, kind));
        }
        // Until the server has taken in every connection and byte.
        std::size_t held = server.handshakes();
        for (int settle = 0; settle < 20; ++settle) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::size_t now = server.handshakes();
            if (now == held && settle > 4) {
                break;
            }
            held = now;
        }
        const double withCrowd = residentMiB();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        std::size_t closed = 0;
        for (auto& socket : crowd) {
            closed += closedByServer(socket) ? 1 : 0;
        }
        state.counters["rss_idle_MiB"] = idle;
        state.counters["rss_crowd_MiB"] = withCrowd;
        state.counters["rss_delta_MiB"] = withCrowd - idle;
        state.counters["held"] = static_cast<double>(held);
        state.counters["closed"] = static_cast<double>(closed);
        crowd.clear();
        server.dropReports();
    }
}

void BM_PingDuringCrowd(benchmark::State& state) {
    const bool crowdBelow = state.range(0) != 0;
    BenchServer server;
    asio::io_context io;
    BlockingPhone phone(io, server.port());
    const auto channel = phone.resume(server.secret(), BenchServer::hostID);
    if (!channel) {
        state.SkipWithError("the resume failed");
        return;
    }
    for (auto _ : state) {
        std::atomic<bool> arriving{false};
        std::atomic<bool> done{false};
        double crowdMs = 0;
        double held = 0;
        std::thread crowd([&] {
            if (crowdBelow) {
                // The crowd's own work (its connects and closes) stands for
                // other machines': at the lowest priority it takes only idle
                // time from the server and the phone.
                ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
            }
            asio::io_context crowdIo;
            for (int wave = 0; wave < crowdWaves; ++wave) {
                std::vector<tcp::socket> sockets;
                sockets.reserve(crowdSize);
                const auto start = std::chrono::steady_clock::now();
                arriving = true;
                for (std::size_t i = 0; i < crowdSize; ++i) {
                    sockets.push_back(hostile(crowdIo, server.port(), i, static_cast<int>(i % 4)));
                }
                arriving = false;
                crowdMs += std::chrono::duration<double, std::milli>(
                               std::chrono::steady_clock::now() - start)
                               .count();
                held += static_cast<double>(server.handshakes());
                // The crowd leaves; the server sees it go before the next.
                sockets.clear();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            done = true;
        });
        // A phone's pace: a ping every half millisecond, faster than a
        // finger drawing; only those sent while a crowd arrives count.
        std::vector<double> samples;
        const auto began = std::chrono::steady_clock::now();
        while (!done.load()) {
            const bool during = arriving.load();
            const auto start = std::chrono::steady_clock::now();
            if (!phone.ping(*channel)) {
                state.SkipWithError("a pong did not open");
                break;
            }
            if (during) {
                samples.push_back(Micros(std::chrono::steady_clock::now() - start).count());
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        crowd.join();
        state.counters["crowd"] = static_cast<double>(crowdSize * crowdWaves);
        state.counters["crowd_ms"] = crowdMs / crowdWaves;
        state.counters["pings"] = static_cast<double>(samples.size());
        state.counters["held"] = held / crowdWaves;
        reportPercentiles(state, std::move(samples));
    }
    server.dropReports();
}

BENCHMARK(BM_HandshakeCrowdMemory)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->UseManualTime();
// 1: the crowd at the lowest priority, 0: at the phone's and server's.
BENCHMARK(BM_PingDuringCrowd)->Arg(1)->Arg(0)->Iterations(1)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
