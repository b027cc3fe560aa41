// The magnifier's frames through the desktop's screen cast: from the
// moment PipeWire hands our stream a filled buffer to the moment the frame,
// copied into our own memory, is on the main executor. Run under
// tests/env/with-screencast, whose portal back-end casts a test picture of
// its own at 60 frames a second (there is no GPU here for
// xdg-desktop-portal-wlr; see the Wayland note):
//
//   VARELO_CAST_PICTURE=1920x1080 VARELO_SCREENCAST_BACKEND=B
//   tests/env/with-screencast build/bench/bench/bench_screencast
//
// where B is the tests' back-end, build/debug/tests/screencast_test_backend
// (the bench tree builds no tests). Reports the median, 90th
// and 99th percentile and the maximum in milliseconds, and the frames a
// second that arrived (at most 30).

#include <benchmark/benchmark.h>

#include "Percentiles.h"
#include "varelo/base/IoExecutor.h"
#include "varelo/overlay/PipeWireDisplayCapture.h"
#include "varelo/overlay/ScreenCastConsent.h"
#include "varelo/platform/portal/DesktopPortal.h"

namespace varelo {
namespace {

constexpr std::size_t framesMeasured = 150;

class NoTokens final : public RestoreTokenStore {
public:
    void load(std::function<void(std::optional<std::string>)> loaded) override { loaded({}); }
    void save(std::string) override {}
    void forget() override {}
};

double ms(Duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void BM_CastFrameToMain(benchmark::State& state) {
    MainLoopExecutor main;
    auto portal = DesktopPortal::connect(main);
    if (!portal) {
        state.SkipWithError("no desktop portal: run under tests/env/with-screencast");
        return;
    }
    auto consent = ScreenCastConsent::create(main, portal.value(), std::make_unique<NoTokens>());
    PipeWireDisplayCapture capture(consent);
    std::vector<double> onMain;
    std::shared_ptr<CaptureStream> stream;
    std::string failure;
    TimePoint first{};
    int width = 0;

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
                width = frame->width;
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
        const auto startCapture = [&] {
            capture.start({1, {0, 0, 1920, 1080}, std::nullopt, ""}, std::move(callbacks),
                          [&](Result<std::shared_ptr<CaptureStream>, std::string> result) {
                              if (!result) {
                                  failure = result.error();
                                  main.quit();
                                  return;
                              }
                              stream = result.value();
                          });
        };
        consent->ask();
        // The consent's answer comes through the main loop: poll it there.
        std::function<void()> waitForConsent = [&] {
            if (consent->state() == PermissionState::granted) {
                startCapture();
            } else if (consent->state() == PermissionState::asking) {
                main.postAfter(std::chrono::milliseconds(5), waitForConsent);
            } else {
                failure = "the screen cast was not allowed";
                main.quit();
            }
        };
        main.post(waitForConsent);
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
    state.counters["width"] = width;
    bench::reportPercentiles(state, onMain, "to_main_", "ms");
}
BENCHMARK(BM_CastFrameToMain)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varelo

BENCHMARK_MAIN();
