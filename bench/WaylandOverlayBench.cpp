// What the overlay costs on a wlroots compositor: the layer-shell surface
// on headless sway, run under tests/env/with-sway (skipped elsewhere).
//
//  - paintLaserMove: the laser with its trail moved 120 times a second on a
//    1920x1080 output: each iteration is one frame (two moves), painted into
//    the shared-memory buffer. The time reported is the painting alone
//    (ScenePainter into the buffer's stale areas), with paint_p50_ms etc.,
//    and the points repainted and named as damage per frame.
//  - laserToScreen: a laser jump to where the output showed the background,
//    until a one-pixel grim capture there shows the dot: median (p50) and
//    p90 in milliseconds, with grim's own time for a capture beside it
//    (grim_p50_ms), which bounds how finely the moment is seen, and the
//    time from the move to the commit of the frame that shows it
//    (commit_p50_ms).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "SwayTestDesktop.h"
#include "varelo/overlay/LayerShellOverlaySurface.h"
#include "varelo/overlay/LayerShellOverlaySurfaceFactory.h"
#include "varelo/overlay/OverlayController.h"
#include "varelo/testing/FakeDisplayService.h"
#include "varelo/testing/OverlayFakes.h"

namespace varelo {
namespace {

using namespace std::chrono_literals;

bool haveSway() {
    return std::getenv("VARELO_SWAY") != nullptr;
}

double ms(Duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void reportPercentiles(benchmark::State& state, std::vector<double> values,
                       const std::string& prefix) {
    if (values.empty()) {
        return;
    }
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        return values[std::min(values.size() - 1, std::size_t(q * double(values.size())))];
    };
    state.counters[prefix + "p50_ms"] = at(0.5);
    state.counters[prefix + "p90_ms"] = at(0.9);
    state.counters[prefix + "p99_ms"] = at(0.99);
    state.counters[prefix + "max_ms"] = values.back();
}

// The overlay of HEADLESS-1 on the real compositor, its controller on a
// manual clock that the stage moves on.
struct Stage {
    Stage()
        : desktop(main),
          displays(main, {{1, "HEADLESS-1", {0, 0, 1920, 1080}, false, true, "HEADLESS-1"}}),
          surfaces(desktop.connection()) {
        overlay = OverlayController::create(main, displays, surfaces, capture, 1);
    }
    LayerShellOverlaySurface* surface() const {
        return dynamic_cast<LayerShellOverlaySurface*>(overlay->window());
    }
    // Pumps until the surface has committed a frame after the first
    // `frames`.
    bool frameAfter(int frames) {
        const auto end = Clock::now() + 2s;
        while (surface()->stats().frames == frames && Clock::now() < end) {
            desktop.pump(1ms, 0ms);
        }
        return surface()->stats().frames > frames;
    }

    ManualExecutor main;
    testing::SwayTestDesktop desktop;
    FakeDisplayService displays;
    testing::FakeCapture capture{main};
    LayerShellOverlaySurfaceFactory surfaces;
    std::shared_ptr<OverlayController> overlay;
};

void paintLaserMove(benchmark::State& state) {
    if (!haveSway()) {
        state.SkipWithError("needs sway (tests/env/with-sway)");
        return;
    }
    Stage stage;
    stage.overlay->pointerStart({PointerTool::laser, PointerColor::red, 0.5, true}, 0.3, 0.5);
    if (!stage.surface() || !stage.frameAfter(0)) {
        state.SkipWithError("the overlay never showed");
        return;
    }
    std::vector<double> paints;
    double painted = 0;
    double damaged = 0;
    int step = 0;
    for (auto _ : state) {
        const auto before = stage.surface()->stats();
        // Two moves a frame, 120 a second along a wavy line, as a phone
        // sends; the frame (the controller's trail tick) paints both.
        for (int i = 0; i < 2; ++i) {
            const double t = ++step / 120.0;
            stage.overlay->pointerMove(0.3 + 0.2 * std::sin(t), 0.5 + 0.2 * std::sin(2.3 * t));
        }
        stage.main.advance(OverlayController::frameInterval);
        stage.frameAfter(before.frames);
        const auto after = stage.surface()->stats();
        const double paint = ms(after.paintTime - before.paintTime);
        state.SetIterationTime(paint / 1000);
        paints.push_back(paint);
        painted += after.paintedPoints - before.paintedPoints;
        damaged += after.damagedPoints - before.damagedPoints;
    }
    reportPercentiles(state, paints, "paint_");
    state.counters["painted_pt"] = benchmark::Counter(painted, benchmark::Counter::kAvgIterations);
    state.counters["damaged_pt"] = benchmark::Counter(damaged, benchmark::Counter::kAvgIterations);
    stage.overlay->pointerEnd();
}
BENCHMARK(paintLaserMove)->Iterations(600)->UseManualTime()->Unit(benchmark::kMillisecond);

void laserToScreen(benchmark::State& state) {
    if (!haveSway()) {
        state.SkipWithError("needs sway (tests/env/with-sway)");
        return;
    }
    Stage stage;
    // Two places, left and right, the laser jumps between; the pixel read
    // is in the ring of the dot (r = 13) at the place it jumps to.
    const double places[2][2] = {{0.25, 0.5}, {0.75, 0.5}};
    stage.overlay->pointerStart({PointerTool::laser, PointerColor::red, 0.5, true}, 0.25, 0.5);
    std::vector<double> latencies;
    std::vector<double> grims;
    std::vector<double> commits;
    int misses = 0;
    int jump = 0;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {  // the trail fades: only the dot stays
            stage.desktop.pump(1ms, 10ms);
        }
        const auto& to = places[++jump % 2];
        const int x = int(to[0] * 1920) + 9;
        const int y = int(to[1] * 1080);
        const std::string region =
            "grim -t ppm -g '" + std::to_string(x) + "," + std::to_string(y) + " 1x1' -";
        const int framesBefore = stage.surface()->stats().frames;
        const auto start = Clock::now();
        std::optional<double> committed;
        auto noteCommit = [&] {
            if (!committed && stage.surface()->stats().frames > framesBefore) {
                committed = ms(Clock::now() - start);
            }
        };
        stage.overlay->pointerMove(to[0], to[1]);
        // The controller's next frame (at most one frame interval away on a
        // real clock) draws the move; here it comes at once.
        stage.main.advance(OverlayController::frameInterval);
        noteCommit();
        bool seen = false;
        while (!seen && Clock::now() - start < 3s) {
            // The compositor's events go on being read while grim runs.
            const auto grimStart = Clock::now();
            auto capture = std::async(std::launch::async, [&] {
                return testing::Capture::fromPpm([&] {
                    std::string out;
                    if (FILE* pipe = popen(region.c_str(), "r")) {
                        char chunk[4096];
                        std::size_t got = 0;
                        while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
                            out.append(chunk, got);
                        }
                        pclose(pipe);
                    }
                    return out;
                }());
            });
            while (capture.wait_for(0s) != std::future_status::ready) {
                stage.desktop.pump(1ms, 0ms);
                noteCommit();
            }
            grims.push_back(ms(Clock::now() - grimStart));
            seen = testing::near(capture.get().at(0, 0), {255, 46, 41}, 12);
        }
        if (committed) {
            commits.push_back(*committed);
        }
        if (seen) {
            latencies.push_back(ms(Clock::now() - start));
        } else {
            ++misses;
        }
    }
    reportPercentiles(state, latencies, "");
    reportPercentiles(state, grims, "grim_");
    reportPercentiles(state, commits, "commit_");
    state.counters["misses"] = misses;
    stage.overlay->pointerEnd();
}
BENCHMARK(laserToScreen)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace varelo

BENCHMARK_MAIN();
