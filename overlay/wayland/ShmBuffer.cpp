#include "ShmBuffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>

namespace varelo {

Result<std::unique_ptr<ShmBuffer>, std::string> ShmBuffer::create(wl_shm* shm, QSize pixels,
                                                                  int scale) {
    if (pixels.isEmpty()) {
        return fail(std::string("an empty buffer"));
    }
    const int stride = pixels.width() * 4;
    const std::size_t length = std::size_t(stride) * std::size_t(pixels.height());
    const int fd = memfd_create("varelo-overlay", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        return fail(std::string("no shared memory: ") + std::strerror(errno));
    }
    if (ftruncate(fd, off_t(length)) < 0) {
        const int error = errno;
        close(fd);
        return fail(std::string("no shared memory of that size: ") + std::strerror(error));
    }
    // The compositor may trust the size not to shrink under it.
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
    void* memory = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        const int error = errno;
        close(fd);
        return fail(std::string("cannot map shared memory: ") + std::strerror(error));
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int(length));
    // Little-endian ARGB8888 is QImage's ARGB32 byte for byte.
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, pixels.width(), pixels.height(), stride,
                                                  WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return std::unique_ptr<ShmBuffer>(new ShmBuffer(buffer, memory, length, pixels, scale));
}

ShmBuffer::ShmBuffer(wl_buffer* buffer, void* memory, std::size_t length, QSize pixels, int scale)
    : buffer_(buffer),
      memory_(memory),
      length_(length),
      scale_(scale),
      // A new file reads as zeros: transparent.
      image_(static_cast<uchar*>(memory), pixels.width(), pixels.height(), pixels.width() * 4,
             QImage::Format_ARGB32_Premultiplied) {
    static const wl_buffer_listener listener{.release = &ShmBuffer::onRelease};
    wl_buffer_add_listener(buffer_, &listener, this);
    image_.setDevicePixelRatio(scale);
    stale = QRegion(0, 0, pixels.width() / scale, pixels.height() / scale);
}

ShmBuffer::~ShmBuffer() {
    wl_buffer_destroy(buffer_);
    munmap(memory_, length_);
}

void ShmBuffer::onRelease(void* data, wl_buffer*) {
    auto* self = static_cast<ShmBuffer*>(data);
    self->busy_ = false;
    if (self->released) {
        self->released();
    }
}

}  // namespace varelo
