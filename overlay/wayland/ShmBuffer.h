#pragma once

// One buffer of the overlay's surface: premultiplied ARGB8888 pixels in a
// shared-memory file the compositor reads, seen here as a QImage. The
// compositor holds it from the commit that shows it until it says `release`;
// only then may it be painted again. It keeps the areas (in points) whose
// pixels it has not caught up with: what changed since it was last painted.

#include <QImage>
#include <QRegion>
#include <functional>
#include <memory>
#include <string>

#include "varelo/base/Result.h"

struct wl_buffer;
struct wl_shm;

namespace varelo {

class ShmBuffer {
public:
    // A transparent buffer of that many pixels, painted in points: the
    // pixels divided by the scale.
    [[nodiscard]] static Result<std::unique_ptr<ShmBuffer>, std::string> create(wl_shm* shm,
                                                                                QSize pixels,
                                                                                int scale);
    ~ShmBuffer();
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;

    [[nodiscard]] wl_buffer* buffer() const { return buffer_; }
    // Painted in points: the image's device pixel ratio is the scale.
    [[nodiscard]] QImage& image() { return image_; }
    [[nodiscard]] QSize pixels() const { return image_.size(); }
    [[nodiscard]] int scale() const { return scale_; }

    // Held by the compositor: attached and committed, not yet released.
    [[nodiscard]] bool busy() const { return busy_; }
    void attached() { busy_ = true; }
    // Called when the compositor gives it back.
    std::function<void()> released;

    // Not painted since these areas changed.
    QRegion stale;

private:
    ShmBuffer(wl_buffer* buffer, void* memory, std::size_t length, QSize pixels, int scale);
    static void onRelease(void* data, wl_buffer* buffer);

    wl_buffer* buffer_;
    void* memory_;
    std::size_t length_;
    int scale_;
    QImage image_;
    bool busy_ = false;
};

}  // namespace varelo
