#include "X11CaptureStream.h"

#include <xcb/composite.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "XcbCompositor.h"
#include "varelo/base/Log.h"
#include "varelo/platform/x11/X11Connection.h"

namespace varelo {
namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T* raw) {
    return Reply<T>(raw, &std::free);
}

struct Area {
    int x, y, width, height;
    bool empty() const { return width <= 0 || height <= 0; }
    Area intersected(const Area& o) const {
        const int left = std::max(x, o.x);
        const int top = std::max(y, o.y);
        return {left, top, std::min(x + width, o.x + o.width) - left,
                std::min(y + height, o.y + o.height) - top};
    }
    bool covers(const Area& o) const {
        return x <= o.x && y <= o.y && x + width >= o.x + o.width && y + height >= o.y + o.height;
    }
};

}  // namespace

Result<std::shared_ptr<X11CaptureStream>, std::string> X11CaptureStream::open(
    std::shared_ptr<SerialExecutor> executor, const std::string& displayName,
    const CaptureRequest& request, CaptureCallbacks callbacks, Timing timing) {
    const auto& b = request.bounds;
    if (b.width <= 0 || b.height <= 0) {
        return fail(std::string("the display has no area"));
    }
    std::shared_ptr<X11CaptureStream> stream(
        new X11CaptureStream(std::move(executor), request, std::move(callbacks)));
    stream->x11_ = X11Connection::open(displayName.empty() ? X11Connection::displayFromEnvironment()
                                                           : displayName);
    if (!stream->x11_) {
        return fail(std::string("no X server"));
    }
    xcb_connection_t* c = stream->x11_->get();
    stream->connection_ = c;
    stream->root_ = stream->x11_->root();

    auto shm = reply(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    if (!shm) {
        return fail(std::string("the X server has no MIT-SHM"));
    }
    stream->pool_ = VARELO_TRY(ShmFramePool::create(c, b.width, b.height, poolSize));
    stream->scratch_ =
        VARELO_TRY(ShmSegment::create(c, stream->pool_->stride() * std::size_t(b.height)));

    if (!compositorRunning(c)) {
        auto composite = reply(
            xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
        if (composite) {
            xcb_generic_error_t* error =
                xcb_request_check(c, xcb_composite_redirect_subwindows_checked(
                                         c, stream->root_, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
            stream->redirected_ = error == nullptr;
            std::free(error);
        }
        if (!stream->redirected_) {
            Logger{"magnifier"}.error(
                "capture: windows cannot be read apart; the lens may show the overlay");
        }
    }
    stream->next_ = stream->executor_->now();
    if (timing == Timing::everyFrameInterval) {
        stream->schedule();
    }
    return stream;
}

X11CaptureStream::~X11CaptureStream() {
    close();
}

void X11CaptureStream::stop() {
    stopped_ = true;
    executor_->post([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->close();
        }
    });
}

void X11CaptureStream::close() {
    stopped_ = true;
    timer_.cancel();
    if (connection_ == nullptr) {
        return;
    }
    if (!xcb_connection_has_error(connection_)) {
        if (redirected_) {
            xcb_composite_unredirect_subwindows(connection_, root_,
                                                XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        }
        if (pool_) {
            pool_->detach(connection_);
        }
        if (scratch_) {
            xcb_shm_detach(connection_, scratch_->xid());
        }
        xcb_flush(connection_);
    }
    x11_.reset();
    connection_ = nullptr;
}

void X11CaptureStream::schedule() {
    // At a steady rate, never faster than 30 frames a second; a late frame
    // does not make the next one come sooner than the interval.
    const TimePoint now = executor_->now();
    next_ = std::max(next_ + frameInterval, now);
    timer_ = executor_->postAfter(next_ - now, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->tick();
        }
    });
}

void X11CaptureStream::tick() {
    if (stopped_) {
        return;
    }
    FramePtr frame;
    const FrameStatus status = captureOnce(frame);
    if (xcb_connection_has_error(connection_)) {
        close();
        if (callbacks_.onStopped) {
            callbacks_.onStopped("the X server connection was lost");
        }
        return;
    }
    if (callbacks_.onSample && !stopped_) {
        callbacks_.onSample(status, std::move(frame));
    }
    schedule();
}

FrameStatus X11CaptureStream::captureOnce(FramePtr& frame) {
    frame.reset();
    const auto slot = pool_->acquire();
    if (!slot) {
        return FrameStatus::idle;  // every frame is still held: skip this one
    }
    if (!compose(pool_->segment(*slot).data())) {
        pool_->giveBack(*slot);
        return FrameStatus::incomplete;
    }
    frame = pool_->lend(*slot);
    return FrameStatus::complete;
}

bool X11CaptureStream::compose(std::uint8_t* frame) {
    xcb_connection_t* c = connection_;
    const Area display{request_.bounds.x, request_.bounds.y, request_.bounds.width,
                       request_.bounds.height};
    auto tree = reply(xcb_query_tree_reply(c, xcb_query_tree(c, root_), nullptr));
    if (!tree) {
        return false;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());

    // Ask for every window's state at once, then read the answers.
    std::vector<xcb_get_window_attributes_cookie_t> attributes(static_cast<std::size_t>(count));
    std::vector<xcb_get_geometry_cookie_t> geometries(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        attributes[std::size_t(i)] = xcb_get_window_attributes(c, children[i]);
        geometries[std::size_t(i)] = xcb_get_geometry(c, children[i]);
    }
    struct Visible {
        xcb_window_t window;
        Area area;  // its content, in root coordinates
        bool opaque;
    };
    std::vector<Visible> visible;
    for (int i = 0; i < count; ++i) {
        auto a = reply(xcb_get_window_attributes_reply(c, attributes[std::size_t(i)], nullptr));
        auto g = reply(xcb_get_geometry_reply(c, geometries[std::size_t(i)], nullptr));
        if (!a || !g || a->map_state != XCB_MAP_STATE_VIEWABLE ||
            a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
            continue;
        }
        if (request_.excludedWindow && children[i] == *request_.excludedWindow) {
            continue;
        }
        if (g->depth != 24 && g->depth != 32) {
            continue;  // pixels of another size: not ours to mix in
        }
        const Area area{g->x + g->border_width, g->y + g->border_width, g->width, g->height};
        if (area.intersected(display).empty()) {
            continue;
        }
        visible.push_back({children[i], area, g->depth == 24});
    }

    // Everything below the highest opaque window that covers the display is
    // hidden by it.
    std::size_t first = 0;
    for (std::size_t i = visible.size(); i-- > 0;) {
        if (visible[i].opaque && visible[i].area.covers(display)) {
            first = i;
            break;
        }
    }
    if (visible.empty() || !(visible[first].opaque && visible[first].area.covers(display))) {
        std::memset(frame, 0, pool_->stride() * std::size_t(display.height));
    }
    for (std::size_t i = first; i < visible.size(); ++i) {
        const Area part = visible[i].area.intersected(display);
        if (!readWindow(visible[i].window, part.x - visible[i].area.x, part.y - visible[i].area.y,
                        part.x - display.x, part.y - display.y, part.width, part.height, frame)) {
            return false;
        }
    }
    return true;
}

bool X11CaptureStream::readWindow(xcb_window_t window, int sx, int sy, int dx, int dy, int width,
                                  int height, std::uint8_t* frame) {
    xcb_connection_t* c = connection_;
    const std::size_t stride = pool_->stride();
    // Rows as wide as the frame go straight into it; others through the
    // scratch segment.
    const bool direct = dx == 0 && std::size_t(width) * 4 == stride;
    const ShmSegment* target = nullptr;
    std::uint32_t offset = 0;
    if (direct) {
        for (std::size_t slot = 0; slot < X11CaptureStream::poolSize; ++slot) {
            if (pool_->segment(slot).data() == frame) {
                target = &pool_->segment(slot);
            }
        }
        offset = std::uint32_t(std::size_t(dy) * stride);
    }
    if (target == nullptr) {
        target = scratch_.get();
        offset = 0;
    }
    xcb_generic_error_t* error = nullptr;
    auto image = reply(
        xcb_shm_get_image_reply(c,
                                xcb_shm_get_image(c, window, std::int16_t(sx), std::int16_t(sy),
                                                  std::uint16_t(width), std::uint16_t(height), ~0u,
                                                  XCB_IMAGE_FORMAT_Z_PIXMAP, target->xid(), offset),
                                &error));
    if (!image) {
        // The window went away or changed size since the tree was read.
        std::free(error);
        return false;
    }
    if (target == scratch_.get()) {
        const std::size_t rowBytes = std::size_t(width) * 4;
        for (int row = 0; row < height; ++row) {
            std::memcpy(frame + std::size_t(dy + row) * stride + std::size_t(dx) * 4,
                        scratch_->data() + std::size_t(row) * rowBytes, rowBytes);
        }
    }
    return true;
}

}  // namespace varelo
