// The magnifier's frames on a wlroots compositor: from the moment the
// capture asks for a frame to the moment the frame is on the main executor,
// and to the moment the lens's clean picture of it is made there. Run under
// tests/env/with-sway (headless sway, 1920x1080, drawn by pixman):
//
//   tests/env/with-sway build/release/bench/bench_screencopy
//
// Reports the median, 90th and 99th percentile and the maximum in
// milliseconds, and the frames a second that arrived.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <asio/posix/stream_descriptor.hpp>
#include <memory>
#include <vector>

#include "varelo/base/IoExecutor.h"
#include "varelo/overlay/LensFreeFrames.h"
#include "varelo/overlay/ScreencopyDisplayCapture.h"

namespace varelo {
namespace {

constexpr std::size_t framesMeasured = 150;

// The compositor's descriptor watched on the loop's io_context.
class Watch final : public ReadableWatch {
public:
    Watch(asio::io_context& io, int fd) : descriptor_(io, fd) {}
    ~Watch() override { descriptor_.release(); }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    void wait(std::function<void()> ready) override {
        descriptor_.async_wait(asio::posix::stream_descriptor::wait_read,
                               [ready = std::move(ready)](const std::error_code& error) {
                                   if (!error) {
                                       ready();
                                   }
                               });
    }
    void cancel() override { descriptor_.cancel(); }

private:
    asio::posix::stream_descriptor descriptor_;
};

void reportMs(benchmark::State& state, std::vector<double> values, const std::string& prefix) {
    if (values.empty()) {
        return;
    }
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        return values[std::min(values.size() - 1, std::size_t(q * double(values.size())))];
    };
    state.counters[prefix + "p50_ms"] = at(0.50);
    state.counters[prefix + "p90_ms"] = at(0.90);
    state.counters[prefix + "p99_ms"] = at(0.99);
    state.counters[prefix + "max_ms"] = values.back();
}

double ms(Duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void BM_LensFrameFromRequestToMain(benchmark::State& state) {
    MainLoopExecutor main;
    auto connected = WaylandConnection::connect(
        main, [&main](int fd) { return std::make_unique<Watch>(main.context(), fd); });
    if (!connected) {
        state.SkipWithError(connected.error().c_str());
        return;
    }
    ScreencopyDisplayCapture capture(connected.value());
    LensFreeFrames clean;
    clean.lensAt(main.now(), Rect{0.4, 0.4, 0.12, 0.2});
    std::vector<double> onMain;
    std::vector<double> cleaned;
    std::shared_ptr<CaptureStream> stream;
    std::string failure;
    TimePoint first{};

    for (auto _ : state) {
        CaptureCallbacks callbacks;
        callbacks.onSample = [&](FrameStatus status, FramePtr frame) {
            if (status != FrameStatus::complete) {
                return;
            }
            main.post([&, frame = std::move(frame)] {
                if (onMain.size() >= framesMeasured) {
                    return;
                }
                const TimePoint arrived = main.now();
                onMain.push_back(ms(arrived - *frame->requested));
                const FramePtr picture = clean.refresh(*frame, arrived);
                benchmark::DoNotOptimize(picture);
                cleaned.push_back(ms(main.now() - *frame->requested));
                if (onMain.size() == 1) {
                    first = arrived;
                }
                if (onMain.size() == framesMeasured) {
                    main.quit();
                }
            });
        };
        callbacks.onStopped = [&](const std::string& why) {
            failure = why;
            main.post([&] { main.quit(); });
        };
        capture.start({1, {0, 0, 1920, 1080}, std::nullopt, "HEADLESS-1"}, std::move(callbacks),
                      [&](Result<std::shared_ptr<CaptureStream>, std::string> result) {
                          if (!result) {
                              failure = result.error();
                              main.quit();
                              return;
                          }
                          stream = result.value();
                      });
        main.run();
        if (stream) {
            stream->stop();
        }
    }
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    const double seconds = std::chrono::duration<double>(main.now() - first).count();
    state.counters["frames_per_s"] = double(onMain.size() - 1) / seconds;
    reportMs(state, onMain, "to_main_");
    reportMs(state, cleaned, "to_lens_");
}
BENCHMARK(BM_LensFrameFromRequestToMain)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varelo

BENCHMARK_MAIN();
