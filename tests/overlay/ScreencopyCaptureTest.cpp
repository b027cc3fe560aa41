// The capture on a real wlroots compositor: headless sway from
// env/with-sway, one output or two, background #204060. The main executor
// is a ManualExecutor: the compositor's events are read by round trips, and
// the pace of frames moves only with the virtual clock.

#include <gtest/gtest.h>
#include <wayland-client.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "LayerShellProtocol.h"
#include "ScreencopyStream.h"
#include "ShmBufferPool.h"
#include "overlay/CaptureSamples.h"
#include "varelo/base/ManualExecutor.h"
#include "varelo/overlay/LensFreeFrames.h"
#include "varelo/overlay/ScreencopyDisplayCapture.h"
#include "varelo/testing/ChildProcess.h"

namespace varelo {
namespace {

using namespace std::chrono_literals;

struct Bgr {
    std::uint8_t blue, green, red;
    bool operator==(const Bgr&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Bgr& c) {
    return out << "rgb(" << int(c.red) << "," << int(c.green) << "," << int(c.blue) << ")";
}
constexpr Bgr background{0x60, 0x40, 0x20};
constexpr Bgr orange{0x00, 0x80, 0xff};

Bgr pixel(const CapturedFrame& frame, int x, int y) {
    const std::uint8_t* p = frame.pixels + std::size_t(y) * frame.stride + std::size_t(x) * 4;
    return {p[0], p[1], p[2]};
}

// Reads nothing by itself: the test reads the compositor's events with
// round trips, so that nothing happens behind its back.
class NoWatch final : public ReadableWatch {
public:
    void wait(std::function<void()>) override {}
    void cancel() override {}
};

using Samples = test::CaptureSamples;

// A stand-in for the overlay's lens: a layer surface on the overlay layer
// over the whole output, transparent but for a red square, as the host's
// overlay draws its lens.
class LayerSquare {
public:
    explicit LayerSquare(WaylandConnection& connection) : connection_(connection) {
        compositor_ = static_cast<wl_compositor*>(connection.bind(wl_compositor_interface, 4));
        shell_ =
            static_cast<zwlr_layer_shell_v1*>(connection.bind(zwlr_layer_shell_v1_interface, 1));
        shm_ = static_cast<wl_shm*>(connection.bind(wl_shm_interface, 1));
        if (compositor_ == nullptr || shell_ == nullptr || shm_ == nullptr) {
            return;
        }
        buffers_ = std::make_unique<ShmBufferPool>(shm_, 2);
        surface_ = wl_compositor_create_surface(compositor_);
        layer_ = zwlr_layer_shell_v1_get_layer_surface(
            shell_, surface_, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "varelo-test-lens");
        static const zwlr_layer_surface_v1_listener listener{
            .configure =
                [](void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t,
                   std::uint32_t) {
                    zwlr_layer_surface_v1_ack_configure(layer, serial);
                    static_cast<LayerSquare*>(data)->configured_ = true;
                },
            .closed = [](void*, zwlr_layer_surface_v1*) {},
        };
        zwlr_layer_surface_v1_add_listener(layer_, &listener, this);
        zwlr_layer_surface_v1_set_anchor(
            layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                        ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);
        wl_surface_commit(surface_);
        for (int i = 0; i < 20 && !configured_; ++i) {
            connection.roundtrip();
        }
    }
    ~LayerSquare() {
        if (layer_ != nullptr) {
            zwlr_layer_surface_v1_destroy(layer_);
        }
        if (surface_ != nullptr) {
            wl_surface_destroy(surface_);
        }
        buffers_.reset();
        if (shm_ != nullptr) {
            wl_shm_destroy(shm_);
        }
        if (shell_ != nullptr) {
            zwlr_layer_shell_v1_destroy(shell_);
        }
        if (compositor_ != nullptr) {
            wl_compositor_destroy(compositor_);
        }
        connection_.flush();
    }
    LayerSquare(const LayerSquare&) = delete;
    LayerSquare& operator=(const LayerSquare&) = delete;

    [[nodiscard]] bool ready() const { return configured_; }

    // Shows the red square, 100 px wide, with its top-left corner at (x, y).
    bool showAt(int x, int y) {
        auto taken = buffers_->take({WL_SHM_FORMAT_ARGB8888, 1920, 1080, 1920 * 4});
        if (!taken || taken.value() == nullptr) {
            return false;
        }
        ShmBufferPool::Buffer& buffer = *taken.value();
        std::fill_n(buffer.data, buffer.layout.bytes(), 0);  // transparent
        for (int row = y; row < y + 100; ++row) {
            for (int col = x; col < x + 100; ++col) {
                std::uint8_t* p = buffer.data + std::size_t(row) * 1920 * 4 + std::size_t(col) * 4;
                p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 255;
            }
        }
        wl_surface_attach(surface_, buffer.buffer, 0, 0);
        wl_surface_damage(surface_, 0, 0, 1920, 1080);
        wl_surface_commit(surface_);
        if (shown_ != nullptr) {
            ShmBufferPool::giveBack(*shown_);  // sway has let go of it once the new one shows
        }
        shown_ = &buffer;
        return connection_.roundtrip();
    }

private:
    WaylandConnection& connection_;
    wl_compositor* compositor_ = nullptr;
    zwlr_layer_shell_v1* shell_ = nullptr;
    wl_shm* shm_ = nullptr;
    std::unique_ptr<ShmBufferPool> buffers_;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    ShmBufferPool::Buffer* shown_ = nullptr;
    bool configured_ = false;
};

class ScreencopyCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("VARELO_SWAY"), nullptr) << "run under tests/env/with-sway";
        auto connected =
            WaylandConnection::connect(main, [](int) { return std::make_unique<NoWatch>(); });
        ASSERT_TRUE(connected) << connected.error();
        connection = connected.value();
        capture = std::make_unique<ScreencopyDisplayCapture>(connection);
    }
    void TearDown() override {
        if (stream) {
            stream->stop();
            main.runPending();
        }
        stream.reset();
        capture.reset();
    }

    // One turn: the compositor's answers so far, then what they posted.
    void turn() {
        ASSERT_TRUE(connection->roundtrip()) << "the compositor went away";
        main.runPending();
    }

    Result<std::shared_ptr<CaptureStream>, std::string> start(const std::string& connector) {
        std::optional<Result<std::shared_ptr<CaptureStream>, std::string>> answer;
        capture->start({1, {0, 0, 1920, 1080}, std::nullopt, connector}, samples.callbacks(),
                       [&](auto result) { answer = std::move(result); });
        for (int i = 0; i < 200 && !answer; ++i) {
            turn();
        }
        if (!answer) {
            return fail(std::string("the start was never answered"));
        }
        return std::move(*answer);
    }

    void startOn(const std::string& connector) {
        auto started = start(connector);
        ASSERT_TRUE(started) << started.error();
        stream = started.value();
    }

    // Reads events until `count` complete frames came; the clock stands.
    bool awaitFrames(std::size_t count) {
        for (int i = 0; i < 100 && samples.complete() < count; ++i) {
            if (!connection->roundtrip()) {
                return false;
            }
            main.runPending();
            samples.settle();
        }
        return samples.complete() >= count;
    }

    // Frames until swaybg has painted the output (sway's own grey before).
    bool awaitBackground() {
        if (!awaitFrames(1)) {
            return false;
        }
        for (int i = 0; i < 60 && pixel(*samples.last(), 5, 5) != background; ++i) {
            if (!nextFrame()) {
                return false;
            }
        }
        return pixel(*samples.last(), 5, 5) == background;
    }

    // The next frame, asked as soon as the pace allows.
    FramePtr nextFrame() {
        const std::size_t before = samples.complete();
        main.advance(ScreencopyStream::frameInterval);
        return awaitFrames(before + 1) ? samples.last() : nullptr;
    }

    // A foot window painted orange, floating at (x, y) in the layout, 400
    // by 300; waits until a capture of `connector` shows it at (wx, wy).
    bool showOrangeWindow(int x, int y, int wx, int wy) {
        std::vector<std::string> env;
        for (const char* name : {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "HOME", "PATH",
                                 "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            if (const char* value = std::getenv(name)) {
                env.push_back(std::string(name) + "=" + value);
            }
        }
        if (!foot.start({"/usr/bin/foot", "-a", "varelo-orange", "-o", "colors.background=ff8000",
                         "sh", "-c", "sleep 100"},
                        env)) {
            return false;
        }
        const std::string rule =
            "for_window [app_id=varelo-orange] floating enable, resize set "
            "400 px 300 px, move absolute position " +
            std::to_string(x) + " " + std::to_string(y);
        // The rule may come after the window: applied to it as well.
        const std::string now =
            "[app_id=varelo-orange] floating enable, resize set 400 px 300 "
            "px, move absolute position " +
            std::to_string(x) + " " + std::to_string(y);
        for (int i = 0; i < 40; ++i) {
            std::system(("swaymsg -q '" + rule + "' >/dev/null 2>&1").c_str());
            std::system(("swaymsg -q '" + now + "' >/dev/null 2>&1").c_str());
            const FramePtr frame = nextFrame();
            if (frame && pixel(*frame, wx + 200, wy + 150) == orange &&
                pixel(*frame, wx + 380, wy + 280) == orange) {
                return true;
            }
            foot.pump(0ms);
        }
        ADD_FAILURE() << "no orange window; foot said: " << foot.err();
        return false;
    }

    ManualExecutor main;
    std::shared_ptr<WaylandConnection> connection;
    std::unique_ptr<ScreencopyDisplayCapture> capture;
    Samples samples;
    std::shared_ptr<CaptureStream> stream;
    test::ChildProcess foot;
};

TEST_F(ScreencopyCaptureTest, ReadsTheOutputsPixelsTopDownBlueFirst) {
    EXPECT_TRUE(capture->permitted());
    EXPECT_TRUE(capture->framesShowOverlay());
    startOn("HEADLESS-1");
    ASSERT_TRUE(awaitBackground());
    FramePtr frame = samples.last();
    ASSERT_EQ(frame->width, 1920);
    ASSERT_EQ(frame->height, 1080);
    EXPECT_GE(frame->stride, 1920u * 4);
    EXPECT_EQ(pixel(*frame, 0, 0), background);
    EXPECT_EQ(pixel(*frame, 1919, 1079), background);

    // The window's edges where sway put it: rows run from the top down.
    ASSERT_TRUE(showOrangeWindow(100, 200, 100, 200));
    frame = samples.last();
    EXPECT_EQ(pixel(*frame, 99, 350), background);
    EXPECT_EQ(pixel(*frame, 100, 350), orange);
    EXPECT_EQ(pixel(*frame, 499, 499), orange);
    EXPECT_EQ(pixel(*frame, 300, 199), background);
    EXPECT_EQ(pixel(*frame, 300, 500), background);
    EXPECT_EQ(pixel(*frame, 500, 350), background);
}

TEST_F(ScreencopyCaptureTest, AsksNoFrameSoonerThanAThirtiethOfASecondAfterTheLast) {
    startOn("HEADLESS-1");
    ASSERT_TRUE(awaitFrames(1));
    auto* screencopy = dynamic_cast<ScreencopyStream*>(stream.get());
    ASSERT_NE(screencopy, nullptr);
    EXPECT_EQ(screencopy->framesAsked(), 1u);

    // However quickly frames come, the clock decides when the next is asked.
    for (int round = 0; round < 3; ++round) {
        const std::uint64_t asked = screencopy->framesAsked();
        for (int i = 0; i < 5; ++i) {
            turn();
        }
        main.advance(ScreencopyStream::frameInterval - 1ns);
        turn();
        EXPECT_EQ(screencopy->framesAsked(), asked) << "round " << round;
        main.advance(1ns);
        EXPECT_EQ(screencopy->framesAsked(), asked + 1) << "round " << round;
        ASSERT_TRUE(awaitFrames(std::size_t(round) + 2));
    }
    // A second in steps of a 60 Hz display, each frame awaited: 30 asked.
    const std::uint64_t before = screencopy->framesAsked();
    for (int i = 0; i < 60; ++i) {
        const std::uint64_t asked = screencopy->framesAsked();
        main.advance(std::chrono::nanoseconds(1s) / 60);
        if (screencopy->framesAsked() > asked) {
            ASSERT_TRUE(awaitFrames(samples.complete() + 1));
        }
    }
    EXPECT_LE(screencopy->framesAsked() - before, 30u);
    EXPECT_GE(screencopy->framesAsked() - before, 29u);
}

TEST_F(ScreencopyCaptureTest, PassesNothingOnAfterStop) {
    startOn("HEADLESS-1");
    ASSERT_TRUE(awaitFrames(1));
    stream->stop();
    const std::size_t atStop = samples.complete();
    for (int i = 0; i < 10; ++i) {
        main.advance(ScreencopyStream::frameInterval);
        turn();
        samples.settle();
    }
    EXPECT_EQ(samples.complete(), atStop);
    EXPECT_EQ(samples.stopped(), "") << "a stop asked for is not reported as the stream's own";
}

TEST_F(ScreencopyCaptureTest, RecyclesBuffersOnlyOnceNoFrameHoldsThem) {
    startOn("HEADLESS-1");
    ASSERT_TRUE(awaitBackground());
    std::vector<FramePtr> held{samples.last()};
    for (std::size_t i = 1; i < ScreencopyStream::poolSize; ++i) {
        held.push_back(nextFrame());
        ASSERT_NE(held.back(), nullptr);
    }
    // Every buffer is held: no frame can be copied, and none is overwritten.
    const std::uint8_t* first = held.front()->pixels;
    samples.dropLast();
    const std::size_t before = samples.complete();
    main.advance(ScreencopyStream::frameInterval);
    for (int i = 0; i < 5; ++i) {
        turn();
        samples.settle();
    }
    EXPECT_EQ(samples.complete(), before);
    for (const auto& frame : held) {
        EXPECT_EQ(pixel(*frame, 10, 10), background);
    }
    // Let go of one: the next frame is copied into it.
    held.erase(held.begin());
    const FramePtr next = nextFrame();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->pixels, first);
}

TEST_F(ScreencopyCaptureTest, AnOutputNotThereIsAnError) {
    auto started = start("HDMI-9");
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().find("HDMI-9"), std::string::npos) << started.error();
}

// The whole way on the real compositor: screencopy copies the overlay's
// layer, lens and all, and the lens's clean picture never shows it.
TEST_F(ScreencopyCaptureTest, ALensOnTheOverlayLayerStaysOutOfTheCleanPicture) {
    constexpr Bgr red{0, 0, 255};
    startOn("HEADLESS-1");
    ASSERT_TRUE(awaitBackground());
    LensFreeFrames clean;
    FramePtr picture = clean.refresh(*samples.last(), main.now());

    LayerSquare lens(*connection);
    ASSERT_TRUE(lens.ready()) << "sway did not configure the layer surface";
    const auto square = [](int x, int y) {
        return Rect{x / 1920.0, y / 1080.0, 100 / 1920.0, 100 / 1080.0};
    };
    clean.lensAt(main.now(), square(100, 100));
    ASSERT_TRUE(lens.showAt(100, 100));
    FramePtr frame;
    for (int i = 0; i < 30 && !(frame && pixel(*frame, 150, 150) == red); ++i) {
        frame = nextFrame();
        ASSERT_NE(frame, nullptr);
        picture = clean.refresh(*frame, main.now());
        EXPECT_NE(pixel(*picture, 150, 150), red);
    }
    ASSERT_EQ(pixel(*frame, 150, 150), red) << "the copy leaves the overlay out after all";
    EXPECT_EQ(pixel(*picture, 150, 150), background);  // seen clean before the lens came
    EXPECT_EQ(pixel(*picture, 650, 150), background);

    // The lens moves right: it never shows, and where it was comes back live.
    clean.lensAt(main.now(), square(600, 100));
    ASSERT_TRUE(lens.showAt(600, 100));
    for (int i = 0; i < 10; ++i) {
        frame = nextFrame();
        ASSERT_NE(frame, nullptr);
        picture = clean.refresh(*frame, main.now());
        EXPECT_NE(pixel(*picture, 150, 150), red);
        EXPECT_NE(pixel(*picture, 650, 150), red);
    }
    EXPECT_EQ(pixel(*frame, 650, 150), red);
    EXPECT_EQ(pixel(*picture, 150, 150), background);
}

// Run with VARELO_SWAY_OUTPUTS=2: HEADLESS-2 lies right of HEADLESS-1.
class TwoOutputsScreencopyTest : public ScreencopyCaptureTest {};

TEST_F(TwoOutputsScreencopyTest, CapturesTheChosenOutput) {
    const char* outputs = std::getenv("VARELO_SWAY_OUTPUTS");
    ASSERT_TRUE(outputs != nullptr && std::string(outputs) == "2") << "needs two outputs";
    // The window on the second output, 100 px into it.
    startOn("HEADLESS-2");
    ASSERT_TRUE(awaitBackground());
    ASSERT_TRUE(showOrangeWindow(1920 + 100, 200, 100, 200));
    FramePtr frame = samples.last();
    EXPECT_EQ(pixel(*frame, 99, 350), background);
    EXPECT_EQ(pixel(*frame, 300, 350), orange);

    stream->stop();
    main.runPending();
    stream.reset();
    const std::size_t before = samples.complete();
    startOn("HEADLESS-1");
    ASSERT_TRUE(awaitFrames(before + 1));
    frame = samples.last();
    EXPECT_EQ(pixel(*frame, 300, 350), background);
}

}  // namespace
}  // namespace varelo
