// How far the main thread falls behind while a phone floods laser moves.
//
// The host as it runs: the real server on its SerialExecutor, the
// application model and the overlay's real controller (on a surface that
// paints nothing) on a main loop of their own thread. The phone is the real
// RemoteClient on another thread; it resumes over loopback, starts a laser
// with its trail and sends moves at a steady rate for five seconds: 10,000
// a second, and 30,000 (a flood that used to leave the main thread seconds
// behind).
//
// Measured, each as p50, p99 and max in milliseconds:
//  - marker_: a task posted to the main loop every 10 ms, how late it runs;
//  - blank_: the phone blanks and unblanks every 100 ms, how long until the
//    status that carries the change comes back (the phone's round trip).
// And: moves sent, and how many megabytes the resident memory grew.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "AppStandIns.h"
#include "Percentiles.h"
#include "varelo/app/AppModel.h"
#include "varelo/base/IoExecutor.h"
#include "varelo/link/RemoteClient.h"
#include "varelo/testing/FakeDisplayService.h"
#include "varelo/testing/FakeLoginItem.h"
#include "varelo/testing/FakePermissionService.h"
#include "varelo/testing/MemoryKeychain.h"
#include "varelo/testing/MemorySettingsStore.h"

namespace varelo {
namespace {

using namespace bench;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr const char* deviceID = "flood-phone";
constexpr const char* deviceName = "Flood phone";
constexpr auto floodTime = 5s;

// Runs the work on the executor's thread and waits for its result.
template <typename Work>
auto on(IoExecutor& executor, Work work) {
    std::promise<decltype(work())> result;
    asio::post(executor.context(), [&] {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            result.set_value();
        } else {
            result.set_value(work());
        }
    });
    return result.get_future().get();
}

double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// The host: its main loop on a thread of its own, the server on its queue.
class FloodHost {
public:
    FloodHost() : mainThread_([this] { main_.run(); }) {
        on(main_, [this] {
            // The phone is known from the start: its secret is in the keychain.
            auto keychain = std::make_shared<MemoryKeychain>();
            (void)keychain->store(PairingStore::defaultService, deviceID, deviceName, secret_);
            AppModel::Environment environment{
                .main = main_,
                .settings = settings_,
                .keychain = keychain,
                .keychainQueue = keychainQueue_,
                .displays = displays_,
                .permissions = std::make_shared<FakePermissionService>(Permission::granted,
                                                                       Permission::granted),
                .loginItem = std::make_shared<FakeLoginItem>(),
                .libreOffice = nullptr,
                .computerName = "Bench",
                .appVersion = "1",
                .driver = std::make_shared<Driver>(),
                .monitor = std::make_shared<Monitor>(),
                .makeOverlay =
                    [this](std::uint32_t id) {
                        return OverlayController::create(main_, *displays_, surfaces_, capture_,
                                                         id);
                    },
                .makeServer =
                    [this](std::string hostID, std::string hostName) {
                        hostID_ = hostID;
                        return RemoteServer::create(
                            std::move(hostID), std::move(hostName), std::nullopt,
                            {queue_.context(), queue_, main_, settings_,
                             [](Executor&, std::weak_ptr<ServiceAdvertiserDelegate>) {
                                 return std::unique_ptr<ServiceAdvertiser>();
                             }});
                    },
            };
            model_ = AppModel::create(std::move(environment));
            server_ = model_->server();
        });
        while ((port_ = on(queue_, [this] { return server_->port(); })) == 0) {
            std::this_thread::sleep_for(1ms);
        }
    }
    ~FloodHost() {
        on(main_, [this] { model_.reset(); });
        // Sockets go on the thread that runs them.
        on(queue_, [this] { server_.reset(); });
        main_.quit();
        mainThread_.join();
    }

    MainLoopExecutor& main() { return main_; }
    std::uint16_t port() const { return port_; }
    const std::string& hostID() const { return hostID_; }
    const SecretKey& secret() const { return secret_; }

private:
    const SecretKey secret_ = SecretKey::random();
    SerialExecutor keychainQueue_{"varelo.keychain"};
    SerialExecutor queue_{"varelo.server"};
    MainLoopExecutor main_;
    std::shared_ptr<MemorySettingsStore> settings_ = std::make_shared<MemorySettingsStore>();
    std::shared_ptr<FakeDisplayService> displays_ = std::make_shared<FakeDisplayService>(
        main_,
        std::vector<DisplayDescription>{{1, "Built-in Display", {0, 0, 1920, 1080}, true, true}});
    Surfaces surfaces_;
    Capture capture_;
    std::shared_ptr<AppModel> model_;
    std::shared_ptr<RemoteServer> server_;
    std::uint16_t port_ = 0;
    std::string hostID_;
    std::thread mainThread_;
};

// The phone: a RemoteClient on its own thread, sending on a 1 ms tick.
class FloodPhone final : public RemoteClientDelegate,
                         public std::enable_shared_from_this<FloodPhone> {
public:
    FloodPhone(int movesPerSecond) : movesPerSecond_(movesPerSecond) {}

    // Resumes with the host; false if no channel came up within 5 s.
    bool connect(const FloodHost& host) {
        on(thread_, [&] {
            client_ = RemoteClient::create(thread_.context(), thread_, weak_from_this());
            client_->connect(
                {"127.0.0.1", host.port()},
                ClientHandshake::resume({deviceID, deviceName}, host.hostID(), host.secret()));
        });
        return connected_.get_future().wait_for(5s) == std::future_status::ready;
    }

    // Sends a laser gesture's moves for the flood's time, with a blank or an
    // unblank every 100 ms among them; returns once done.
    void flood() {
        std::promise<void> done;
        on(thread_, [&] {
            send(ClientMessage::PointerStart{
                {PointerTool::laser, PointerColor::red, 0.5, true}, 0.5, 0.5});
            start_ = Clock::now();
            tick(done);
        });
        done.get_future().wait();
    }

    void close() {
        on(thread_, [this] {
            client_->close();
            client_.reset();
        });
    }

    int moves() const { return sent_; }
    std::vector<double> blankLatencies() {
        std::lock_guard lock(mutex_);
        return blankLatencies_;
    }

    void connected(const std::string&, const std::string&) override { connected_.set_value(); }
    void received(const ServerMessage& message) override {
        const auto* status = message.as<ServerMessage::Status>();
        if (!status) {
            return;
        }
        // Each blank is answered by one status, in order.
        std::lock_guard lock(mutex_);
        if (!blankAsked_.empty()) {
            blankLatencies_.push_back(Millis(Clock::now() - blankAsked_.front()).count());
            blankAsked_.pop_front();
        }
    }

private:
    void send(ClientMessage::Case message) {
        (void)client_->send(ClientMessage{std::move(message)});
    }

    void tick(std::promise<void>& done) {
        const auto elapsed = Clock::now() - start_;
        if (elapsed >= floodTime) {
            send(ClientMessage::PointerEnd{});
            done.set_value();
            return;
        }
        const auto due =
            static_cast<int>(std::chrono::duration<double>(elapsed).count() * movesPerSecond_);
        for (; sent_ < due; ++sent_) {
            const double t = sent_ * 1e-3;
            send(
                ClientMessage::PointerMove{0.5 + 0.3 * std::sin(t), 0.5 + 0.3 * std::sin(2.3 * t)});
        }
        const auto blanks = elapsed / 100ms;
        if (blanks > blanksSent_) {
            blanksSent_ = blanks;
            const BlankScreen screen = blanks % 2 ? BlankScreen::black : BlankScreen::none;
            {
                std::lock_guard lock(mutex_);
                blankAsked_.push_back(Clock::now());
            }
            send(ClientMessage::Blank{screen});
        }
        timer_.expires_after(1ms);
        timer_.async_wait([this, &done](const asio::error_code&) { tick(done); });
    }

    const int movesPerSecond_;
    SerialExecutor thread_{"phone"};
    asio::steady_timer timer_{thread_.context()};
    std::shared_ptr<RemoteClient> client_;
    std::promise<void> connected_;
    Clock::time_point start_;
    int sent_ = 0;
    long blanksSent_ = 0;
    std::mutex mutex_;
    std::deque<Clock::time_point> blankAsked_;
    std::vector<double> blankLatencies_;
};

// Posts a marker to the main loop every 10 ms and times how late each runs.
class MainLagProbe {
public:
    explicit MainLagProbe(Executor& main) : main_(main), thread_([this] { run(); }) {}
    ~MainLagProbe() { stopPosting(); }

    void stopPosting() {
        if (thread_.joinable()) {
            running_ = false;
            thread_.join();
        }
    }
    // The markers that ran so far.
    std::vector<double> lateness() const {
        std::lock_guard lock(samples_->mutex);
        return samples_->values;
    }

private:
    struct Samples {
        std::mutex mutex;
        std::vector<double> values;
    };
    void run() {
        while (running_) {
            main_.post([samples = samples_, posted = Clock::now()] {
                std::lock_guard lock(samples->mutex);
                samples->values.push_back(Millis(Clock::now() - posted).count());
            });
            std::this_thread::sleep_for(10ms);
        }
    }

    Executor& main_;
    const std::shared_ptr<Samples> samples_ = std::make_shared<Samples>();
    std::atomic<bool> running_{true};
    std::thread thread_;
};

void laserFlood(benchmark::State& state) {
    for (auto _ : state) {
        const double memoryBefore = residentMegabytes();
        FloodHost host;
        const auto phone = std::make_shared<FloodPhone>(static_cast<int>(state.range(0)));
        if (!phone->connect(host)) {
            state.SkipWithError("the phone did not connect");
            return;
        }
        MainLagProbe probe(host.main());
        const auto start = Clock::now();
        phone->flood();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        const double memoryAfter = residentMegabytes();
        probe.stopPosting();
        // What the main thread still owes when the phone stops.
        const auto drained = Clock::now();
        on(host.main(), [] {});
        const double backlog = Millis(Clock::now() - drained).count();
        reportPercentiles(state, probe.lateness(), "marker_", "ms");
        reportPercentiles(state, phone->blankLatencies(), "blank_", "ms");
        state.counters["moves"] = phone->moves();
        state.counters["backlog_ms"] = backlog;
        state.counters["memory_growth_MB"] = memoryAfter - memoryBefore;
        phone->close();
    }
}
BENCHMARK(laserFlood)
    ->Arg(10'000)
    ->Arg(30'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace varelo

BENCHMARK_MAIN();
