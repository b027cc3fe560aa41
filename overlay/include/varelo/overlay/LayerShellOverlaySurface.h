#pragma once

// The overlay's window on a wlroots compositor (sway and its kin): a
// surface of the layer shell on the overlay layer of one output, above
// full-screen windows, anchored to all four edges, with an empty input
// region (pointer input goes to the windows below) and no keyboard
// interactivity (it never takes focus).
//
// It paints the scene with ScenePainter into shared-memory buffers, two or
// three of them, each reused only once the compositor has released it. Each
// buffer remembers what changed since it was last painted, so only those
// areas are repainted, and the compositor is told only of what changed
// since the last commit. Frames are paced by the compositor's frame
// callbacks: at most one frame in flight; changes meanwhile go together
// into the next one.
//
// orderOut destroys the layer surface (the buffers are kept); orderFront
// makes a new one, which the compositor maps after its first configure.
// On an output with a scale above 1 the buffers have that many pixels per
// point (wl_surface.set_buffer_scale); sizes stay in points.
//
// Main executor only: the connection's events run there, and so do frames.

#include <QRegion>
#include <cstdint>
#include <memory>
#include <vector>

#include "varelo/base/Executor.h"
#include "varelo/overlay/OverlaySurface.h"

struct wl_callback;
struct wl_surface;
struct zwlr_layer_surface_v1;

namespace varelo {

class ShmBuffer;
class WaylandConnection;
struct WaylandOutput;
struct LayerShellGlobals;

class LayerShellOverlaySurface final : public OverlaySurface {
public:
    // What it has done so far, for tests and benchmarks.
    struct Stats {
        int frames = 0;
        // Pixels (in points) painted into buffers, and named as changed to
        // the compositor.
        double paintedPoints = 0;
        double damagedPoints = 0;
        // Time spent painting, over all frames.
        Duration paintTime{};
    };

    // `expected` is the size the output is believed to have until the
    // compositor configures the surface.
    LayerShellOverlaySurface(std::shared_ptr<WaylandConnection> connection,
                             std::shared_ptr<const LayerShellGlobals> globals,
                             std::shared_ptr<WaylandOutput> output, Size expected,
                             const OverlayScene& scene);
    ~LayerShellOverlaySurface() override;
    LayerShellOverlaySurface(const LayerShellOverlaySurface&) = delete;
    LayerShellOverlaySurface& operator=(const LayerShellOverlaySurface&) = delete;

    Size size() const override { return size_; }
    void orderFront() override;
    void orderOut() override;
    bool shown() const override { return shown_; }
    // The compositor names no window to leave out of a capture.
    std::optional<std::uint64_t> windowNumber() const override { return std::nullopt; }
    void invalidate(const Rect& area) override;

    // Mapped and configured: what it paints reaches the screen.
    [[nodiscard]] bool configured() const { return configured_; }
    [[nodiscard]] int scale() const { return scale_; }
    [[nodiscard]] const Stats& stats() const { return stats_; }

private:
    static void onConfigure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial,
                            std::uint32_t width, std::uint32_t height);
    static void onClosed(void* data, zwlr_layer_surface_v1* layer);
    static void onFrameDone(void* data, wl_callback* callback, std::uint32_t time);

    // Makes the layer surface; false when it cannot be on its output.
    bool map();
    void unmap();
    void resize(Size size);
    void scheduleFrame();
    void frame();
    ShmBuffer* freeBuffer();
    void paint(ShmBuffer& buffer);
    [[nodiscard]] QRect area() const;

    std::shared_ptr<WaylandConnection> connection_;
    std::shared_ptr<const LayerShellGlobals> globals_;
    std::shared_ptr<WaylandOutput> output_;
    const OverlayScene& scene_;
    Size size_;
    int scale_ = 1;
    bool shown_ = false;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    wl_callback* frameCallback_ = nullptr;
    bool configured_ = false;
    // The surface holds no buffer yet: the next commit names all of it.
    bool fresh_ = true;
    std::vector<std::unique_ptr<ShmBuffer>> buffers_;
    // Changed since the last commit, in points.
    QRegion damage_;
    bool framePosted_ = false;
    Stats stats_;
    // Lets a posted frame know the surface is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace varelo
