// What the overlay costs: painting a frame of each tool on 1920x1080 and
// 3840x2160 (the whole frame, and what one pointer move repaints), the
// capture of one frame for the magnifier, and the host's processor share
// while a phone moves the laser 120 times a second.
//
// Painting runs anywhere; the capture and the stream need an X server: run
// under tests/env/with-x11 (VARELO_X11_COMPOSITOR=1 for the translucent
// overlay), else they are skipped.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <future>

#include "X11CaptureStream.h"
#include "varelo/base/ManualExecutor.h"
#include "varelo/overlay/OverlayController.h"
#include "varelo/overlay/QtOverlaySurface.h"
#include "varelo/overlay/ScenePainter.h"
#include "varelo/overlay/X11DisplayCapture.h"
#include "varelo/overlay/X11OverlayMode.h"
#include "varelo/platform/X11DisplayService.h"
#include "varelo/platform/X11PermissionService.h"
#include "varelo/testing/FakeDisplayService.h"

namespace varelo {
namespace {

using namespace std::chrono_literals;

bool haveX() {
    return std::getenv("DISPLAY") != nullptr && *std::getenv("DISPLAY") != 0;
}

// Records what the controller asks to repaint.
class RecordingSurface final : public OverlaySurface {
public:
    explicit RecordingSurface(Size size) : size_(size) {}
    Size size() const override { return size_; }
    void orderFront() override {}
    void orderOut() override {}
    bool shown() const override { return true; }
    std::optional<std::uint64_t> windowNumber() const override { return std::nullopt; }
    void invalidate(const Rect& area) override { areas.push_back(area); }

    std::vector<Rect> areas;

private:
    Size size_;
};

class RecordingFactory final : public OverlaySurfaceFactory {
public:
    std::unique_ptr<OverlaySurface> createSurface(const DisplayDescription& display,
                                                  const OverlayScene&) override {
        auto surface = std::make_unique<RecordingSurface>(
            Size{double(display.bounds.width), double(display.bounds.height)});
        last = surface.get();
        return surface;
    }
    RecordingSurface* last = nullptr;
};

class NoCapture final : public DisplayCapture {
public:
    bool permitted() override { return true; }
    void requestPermission() override {}
    void start(const CaptureRequest&, CaptureCallbacks, Started) override {}
};

enum Tool { laser, spotlight, pen, lens, blank };
const char* toolName(int tool) {
    static const char* names[] = {"laser+trail", "spotlight", "pen", "lens", "blank"};
    return names[tool];
}

// A controller on a manual clock with a gesture of the tool under way:
// the pointer has moved a while, a long pen stroke is drawn, the lens has
// a frame of the display's size.
struct Stage {
    Stage(int width, int height, Tool tool)
        : displays(main, {{1, "DP-1", {0, 0, width, height}, false, true}}),
          frameData(std::size_t(width) * std::size_t(height), 0xff336699u) {
        overlay = OverlayController::create(main, displays, factory, capture, 1);
        const ToolStyle styles[] = {
            {PointerTool::laser, PointerColor::red, 0.5, true},
            {PointerTool::spotlight, PointerColor::red, 0.5, false},
            {PointerTool::pen, PointerColor::yellow, 0.5, false},
            {PointerTool::magnifier, PointerColor::red, 0.5, false},
            {PointerTool::laser, PointerColor::red, 0.5, false},
        };
        if (tool == blank) {
            overlay->setBlank(BlankScreen::black);
        }
        overlay->pointerStart(styles[tool], 0.3, 0.5);
        if (tool == lens) {
            auto frame = std::make_shared<CapturedFrame>(
                CapturedFrame{width, height, std::size_t(width) * 4,
                              reinterpret_cast<const std::uint8_t*>(frameData.data()), nullptr});
            overlay->magnifier().onFrame(frame);
        }
        for (int i = 0; i < 400; ++i) {
            move();
        }
        main.advance(300ms);
        factory.last->areas.clear();
    }

    // One move of 120 a second along a wavy line.
    void move() {
        main.advance(8333us);
        step_ += 1;
        const double t = step_ / 120.0;
        overlay->pointerMove(0.3 + 0.2 * std::sin(t), 0.5 + 0.2 * std::sin(2.3 * t));
    }

    ManualExecutor main;
    FakeDisplayService displays;
    RecordingFactory factory;
    NoCapture capture;
    std::vector<std::uint32_t> frameData;
    std::shared_ptr<OverlayController> overlay;
    int step_ = 0;
};

void paintFullFrame(benchmark::State& state) {
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    Stage stage(width, height, Tool(state.range(2)));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        ScenePainter::paint(painter, stage.overlay->scene(), image.rect(),
                            OverlayMode::translucent);
    }
    state.SetLabel(toolName(int(state.range(2))));
}

// One pointer move: the controller's work, and repainting only the areas
// it names, as the window does.
void paintMove(benchmark::State& state) {
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    Stage stage(width, height, Tool(state.range(2)));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    double pixels = 0;
    for (auto _ : state) {
        stage.move();
        QPainter painter(&image);
        QRegion region;
        for (const Rect& r : stage.factory.last->areas) {
            region += ScenePainter::deviceRect(r, stage.overlay->scene()) & image.rect();
        }
        stage.factory.last->areas.clear();
        for (const QRect& area : region) {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(area, Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            ScenePainter::paint(painter, stage.overlay->scene(), area, OverlayMode::translucent);
            pixels += double(area.width()) * area.height();
        }
    }
    state.counters["repainted_px"] = benchmark::Counter(pixels, benchmark::Counter::kAvgIterations);
    state.SetLabel(toolName(int(state.range(2))));
}

void paintArguments(benchmark::internal::Benchmark* b) {
    for (auto size : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        for (int tool = laser; tool <= blank; ++tool) {
            b->Args({size.first, size.second, tool});
        }
    }
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(paintFullFrame)->Apply(paintArguments);
BENCHMARK(paintMove)->Apply(paintArguments);

// One magnifier frame: the windows below the overlay read through MIT-SHM
// into a frame, on the capture's own executor.
void captureFrame(benchmark::State& state) {
    if (!haveX()) {
        state.SkipWithError("needs an X server (tests/env/with-x11)");
        return;
    }
    auto executor = std::make_shared<SerialExecutor>("varelo.magnifier");
    const CaptureRequest request{1, {0, 0, int(state.range(0)), int(state.range(1))}, {}};
    auto opened = std::async(std::launch::deferred, [&] {
                      std::promise<std::shared_ptr<X11CaptureStream>> done;
                      executor->post([&] {
                          auto stream = X11CaptureStream::open(executor, "", request, {},
                                                               X11CaptureStream::Timing::onRequest);
                          done.set_value(stream ? stream.value() : nullptr);
                      });
                      return done.get_future().get();
                  }).get();
    if (!opened) {
        state.SkipWithError("no capture");
        return;
    }
    int incomplete = 0;
    for (auto _ : state) {
        std::promise<FrameStatus> done;
        executor->post([&] {
            FramePtr frame;
            done.set_value(opened->captureOnce(frame));
        });
        incomplete += done.get_future().get() != FrameStatus::complete;
    }
    opened->stop();
    state.counters["incomplete"] = incomplete;
}
BENCHMARK(captureFrame)
    ->Args({1920, 1080})
    ->Args({3840, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The main executor on Qt's event loop, as the host runs.
class QtMainExecutor final : public Executor {
public:
    void post(Task task) override {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    }
    TimerHandle postAfter(Duration delay, Task task) override {
        auto [handle, guarded] = cancellable(std::move(task));
        const int ms = int(std::chrono::ceil<std::chrono::milliseconds>(delay).count());
        QMetaObject::invokeMethod(
            qApp, [ms, guarded] { QTimer::singleShot(ms, Qt::PreciseTimer, qApp, guarded); },
            Qt::QueuedConnection);
        return handle;
    }
    TimePoint now() const override { return Clock::now(); }
    bool runningHere() const override { return QThread::currentThread() == qApp->thread(); }
};

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The laser with its trail on the real overlay window, moved 120 times a
// second for five seconds: the share of one core the host process uses.
void laserStream(benchmark::State& state) {
    if (!haveX() || QGuiApplication::platformName() != "xcb") {
        state.SkipWithError("needs an X server (tests/env/with-x11)");
        return;
    }
    QtMainExecutor main;
    X11DisplayService displays(main);
    X11PermissionService permissions;
    X11DisplayCapture capture(main, permissions);
    QtOverlaySurfaceFactory surfaces(main, x11OverlayModeProbe());
    const auto list = displays.displays();
    if (list.empty()) {
        state.SkipWithError("no display");
        return;
    }
    auto overlay = OverlayController::create(main, displays, surfaces, capture, list[0].id);
    double share = 0;
    for (auto _ : state) {
        overlay->pointerStart({PointerTool::laser, PointerColor::red, 0.5, true}, 0.3, 0.5);
        int step = 0;
        QTimer mover;
        mover.setTimerType(Qt::PreciseTimer);
        QObject::connect(&mover, &QTimer::timeout, [&] {
            const double t = ++step / 120.0;
            overlay->pointerMove(0.5 + 0.3 * std::sin(t), 0.5 + 0.3 * std::sin(2.3 * t));
        });
        const auto wallStart = Clock::now();
        const double cpuStart = cpuSeconds();
        mover.start(8);  // 125 a second: at least the 120 a phone sends
        QEventLoop loop;
        QTimer::singleShot(5s, &loop, &QEventLoop::quit);
        loop.exec();
        mover.stop();
        const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
        share = (cpuSeconds() - cpuStart) / wall;
        state.counters["moves_per_s"] = step / wall;
        overlay->pointerEnd();
    }
    state.counters["cpu_share_percent"] = share * 100;
    auto* surface = dynamic_cast<QtOverlaySurface*>(overlay->window());
    state.SetLabel(surface && surface->mode() == OverlayMode::shaped ? "shaped" : "translucent");
}
BENCHMARK(laserStream)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace varelo

int main(int argc, char** argv) {
    if (!varelo::haveX()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
