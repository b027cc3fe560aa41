/*
 * Draws an overlay scene on one Wayland output through a layer-shell surface and a few
 * shared-memory buffers. Showing commits an empty surface, and the compositor's configure then
 * settles the size and lets frames begin. Changes collect twice, as damage for the next commit and
 * as a stale region in each buffer, because a buffer that sat out some frames lacks more than the
 * latest change. A posted task or the compositor's frame callback runs the next frame. Hiding
 * destroys the surface but keeps the buffers for the next showing.
 */
#include "varelo/overlay/LayerShellOverlaySurface.h"

#include <wayland-client.h>

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "LayerShellGlobals.h"
#include "LayerShellProtocol.h"
#include "ShmBuffer.h"
#include "WaylandOutputs.h"
#include "varelo/base/Log.h"
#include "varelo/overlay/ScenePainter.h"

namespace varelo {
namespace {

const Logger overlayLog{"overlay"};

// One in the compositor's hands, one being painted, and one spare for a
// compositor that holds the last buffer until the next is shown.
constexpr std::size_t maxBuffers = 3;

}  // namespace

LayerShellOverlaySurface::LayerShellOverlaySurface(std::shared_ptr<WaylandConnection> connection,
                                                   std::shared_ptr<const LayerShellGlobals> globals,
                                                   std::shared_ptr<WaylandOutput> output,
                                                   Size expected, const OverlayScene& scene)
    : connection_(std::move(connection)),
      globals_(std::move(globals)),
      output_(std::move(output)),
      scene_(scene),
      size_(expected) {}

// The surface goes before the buffers it may still show, and the flush sends these last requests
// at once.
LayerShellOverlaySurface::~LayerShellOverlaySurface() {
    unmap();
    buffers_.clear();
    connection_->flush();
}

// Showing and hiding ----------------------------------------------------------

void LayerShellOverlaySurface::orderFront() {
    if (shown_) {
        return;  // the overlay layer is above every window already
    }
    shown_ = map();
}

void LayerShellOverlaySurface::orderOut() {
    shown_ = false;
    unmap();
    connection_->flush();
}

bool LayerShellOverlaySurface::map() {
    if (connection_->lost()) {
        return false;
    }
    if (output_->gone || output_->output == nullptr) {
        // Another output would show the overlay to the wrong people.
        overlayLog.info("the overlay's output {} is gone", output_->name);
        return false;
    }
    const int scale = std::max(1, output_->scale);
    if (scale != scale_) {
        // The old buffers were made for the old scale: 1920x1080 points take 3840x2160 pixels at
        // scale 2, but 1920x1080 at scale 1.
        scale_ = scale;
        buffers_.clear();
    }
    surface_ = wl_compositor_create_surface(globals_->compositor);
    // Pointer input goes through to the windows below.
    wl_region* nothing = wl_compositor_create_region(globals_->compositor);
    wl_surface_set_input_region(surface_, nothing);
    wl_region_destroy(nothing);
    if (scale_ > 1) {
        wl_surface_set_buffer_scale(surface_, scale_);
    }
    layer_ =
        zwlr_layer_shell_v1_get_layer_surface(globals_->layerShell, surface_, output_->output,
                                              ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "varelo-overlay");
    static const zwlr_layer_surface_v1_listener listener{
        .configure = &LayerShellOverlaySurface::onConfigure,
        .closed = &LayerShellOverlaySurface::onClosed,
    };
    zwlr_layer_surface_v1_add_listener(layer_, &listener, this);
    zwlr_layer_surface_v1_set_anchor(
        layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                    ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    // Zero leaves the size to the compositor, which the protocol permits only with opposite edges
    // anchored, as above; the size comes with the configure.
    zwlr_layer_surface_v1_set_size(layer_, 0, 0);  // the whole output
    // Over panels too, and moving nothing out of the way.
    zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        layer_, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    // The first commit carries no buffer: it asks for a configure.
    wl_surface_commit(surface_);
    // The new surface has no content, so the first frame must come even when nothing has changed
    // since the last showing.
    fresh_ = true;
    configured_ = false;
    connection_->flush();
    return true;
}

// Skips what is already null, so it may run twice. The layer role goes before the surface it
// belongs to. A leftover frame callback would make scheduleFrame() wait for an answer that cannot
// come. A frame already posted finds configured_ false and returns.
void LayerShellOverlaySurface::unmap() {
    if (frameCallback_ != nullptr) {
        wl_callback_destroy(frameCallback_);
        frameCallback_ = nullptr;
    }
    if (layer_ != nullptr) {
        zwlr_layer_surface_v1_destroy(layer_);
        layer_ = nullptr;
    }
    if (surface_ != nullptr) {
        wl_surface_destroy(surface_);
        surface_ = nullptr;
    }
    configured_ = false;
}

// Acknowledges first, since the next commit must answer this configure. A width or height of zero
// leaves the choice to us, and the size stays. If the size changes during a frame in flight,
// scheduleFrame() does nothing, but resize() has set fresh_, so the frame callback repaints.
void LayerShellOverlaySurface::onConfigure(void* data, zwlr_layer_surface_v1* layer,
                                           std::uint32_t serial, std::uint32_t width,
                                           std::uint32_t height) {
    auto* self = static_cast<LayerShellOverlaySurface*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    if (width > 0 && height > 0) {
        self->resize({double(width), double(height)});
    }
    self->configured_ = true;
    self->scheduleFrame();
}

void LayerShellOverlaySurface::onClosed(void* data, zwlr_layer_surface_v1*) {
    auto* self = static_cast<LayerShellOverlaySurface*>(data);
    overlayLog.info("the compositor closed the overlay on {}", self->output_->name);
    self->unmap();
    self->shown_ = false;  // the next orderFront tries again
}

void LayerShellOverlaySurface::resize(Size size) {
    if (size == size_) {
        return;
    }
    if (size_ != Size{}) {
        // The scene was laid out for the size expected: what it draws may
        // sit off until the overlay is made again.
        overlayLog.info("the overlay on {} is {}x{}, not {}x{}", output_->name, size.width,
                        size.height, size_.width, size_.height);
    }
    size_ = size;
    buffers_.clear();
    fresh_ = true;
}

// Frames ----------------------------------------------------------------------

QRect LayerShellOverlaySurface::area() const {
    return {0, 0, int(std::ceil(size_.width)), int(std::ceil(size_.height))};
}

// Records the change for the surface and for each buffer. Say change 1 was painted into buffer A:
// B's stale region still holds it, so when change 2 goes into B, both are painted there, while the
// compositor is told only of change 2. Before the first configure the change just waits.
void LayerShellOverlaySurface::invalidate(const Rect& changed) {
    const QRect rect = ScenePainter::deviceRect(changed, scene_) & area();
    if (rect.isEmpty()) {
        return;
    }
    damage_ += rect;
    for (auto& buffer : buffers_) {
        buffer->stale += rect;
    }
    scheduleFrame();
}

void LayerShellOverlaySurface::scheduleFrame() {
    // A frame in flight paints the rest when its callback comes.
    if (framePosted_ || frameCallback_ != nullptr || !configured_) {
        return;
    }
    framePosted_ = true;
    // Later changes of the same turn go into the same frame.
    connection_->executor().post([this, alive = std::weak_ptr<int>(alive_)] {
        // The surface may be destroyed before this task runs; alive_ is gone then, and `this` must
        // not be touched.
        if (alive.lock()) {
            framePosted_ = false;
            frame();
        }
    });
}

void LayerShellOverlaySurface::frame() {
    if (!configured_ || frameCallback_ != nullptr || connection_->lost()) {
        return;
    }
    if (damage_.isEmpty() && !fresh_) {
        return;
    }
    ShmBuffer* buffer = freeBuffer();
    if (buffer == nullptr) {
        return;  // the next release brings the frame
    }
    paint(*buffer);
    wl_surface_attach(surface_, buffer->buffer(), 0, 0);
    // A new surface has nothing yet: all of it is new.
    const QRegion named = fresh_ ? QRegion(area()) : damage_ & area();
    // Damage is given in buffer pixels: at scale 2 the rect at 10,20 sized 30x40 becomes 20,40
    // sized 60x80.
    for (const QRect& r : named) {
        wl_surface_damage_buffer(surface_, r.x() * scale_, r.y() * scale_, r.width() * scale_,
                                 r.height() * scale_);
        stats_.damagedPoints += double(r.width()) * r.height();
    }
    // Asked for before the commit, because the callback belongs to the commit that follows it.
    frameCallback_ = wl_surface_frame(surface_);
    static const wl_callback_listener listener{.done = &LayerShellOverlaySurface::onFrameDone};
    wl_callback_add_listener(frameCallback_, &listener, this);
    wl_surface_commit(surface_);
    buffer->attached();
    damage_ = QRegion();
    fresh_ = false;
    ++stats_.frames;
    connection_->flush();
}

void LayerShellOverlaySurface::onFrameDone(void* data, wl_callback* callback, std::uint32_t) {
    auto* self = static_cast<LayerShellOverlaySurface*>(data);
    wl_callback_destroy(callback);
    // Cleared first, or frame() would return at once. If nothing changed meanwhile, the chain of
    // callbacks ends here and the next invalidate() starts it again.
    self->frameCallback_ = nullptr;
    self->frame();
}

ShmBuffer* LayerShellOverlaySurface::freeBuffer() {
    for (auto& buffer : buffers_) {
        if (!buffer->busy()) {
            return buffer.get();
        }
    }
    if (buffers_.size() >= maxBuffers) {
        return nullptr;
    }
    const QSize pixels = area().size() * scale_;
    auto made = ShmBuffer::create(globals_->shm, pixels, scale_);
    if (!made) {
        overlayLog.error("the overlay has no buffer: {}", made.error());
        return nullptr;
    }
    auto& buffer = buffers_.emplace_back(std::move(made).value());
    // A frame that found every buffer busy left its damage in place; the release picks it up here.
    // With nothing waiting, the overlay stays idle.
    buffer->released = [this] {
        if (damage_.isEmpty() && !fresh_) {
            return;
        }
        scheduleFrame();
    };
    return buffer.get();
}

void LayerShellOverlaySurface::paint(ShmBuffer& buffer) {
    const auto start = Clock::now();
    const QRegion region = buffer.stale & area();
    QPainter painter(&buffer.image());
    for (const QRect& r : region) {
        // Source mode overwrites what the buffer held; blending transparent over it would leave
        // the old picture in place. The scene is then blended onto the emptied rect.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(r, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        ScenePainter::paint(painter, scene_, r, OverlayMode::translucent);
        stats_.paintedPoints += double(r.width()) * r.height();
    }
    buffer.stale = QRegion();
    stats_.paintTime += Clock::now() - start;
}

}  // namespace varelo
