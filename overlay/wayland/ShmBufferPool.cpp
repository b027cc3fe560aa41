#include "ShmBufferPool.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client-protocol.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace varelo {
namespace {

// A mapping of a buffer's memory, unmapped by whoever lets go last.
struct Mapping {
    void* address;
    std::size_t size;
    Mapping(void* a, std::size_t s) : address(a), size(s) {}
    ~Mapping() { munmap(address, size); }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
};

std::string systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

ShmBufferPool::~ShmBufferPool() {
    clear();
}

void ShmBufferPool::clear() {
    for (auto& buffer : buffers_) {
        destroy(*buffer);
    }
    buffers_.clear();
}

Result<ShmBufferPool::Buffer*, std::string> ShmBufferPool::take(const ShmLayout& layout) {
    // Buffers of an earlier layout (the output changed size) go once free.
    std::erase_if(buffers_, [&](const std::unique_ptr<Buffer>& b) {
        if (b->layout == layout || *b->busy) {
            return false;
        }
        destroy(*b);
        return true;
    });
    for (auto& buffer : buffers_) {
        if (buffer->layout == layout && varelo::take(buffer->busy)) {
            return buffer.get();
        }
    }
    if (buffers_.size() >= capacity_) {
        return static_cast<Buffer*>(nullptr);
    }
    auto made = VARELO_TRY(make(shm_, layout));
    made->busy->store(true);
    buffers_.push_back(std::move(made));
    return buffers_.back().get();
}

std::shared_ptr<CapturedFrame> ShmBufferPool::lend(const Buffer& buffer) {
    return lendFrame(buffer.memory, buffer.busy, buffer.data, buffer.layout.width,
                     buffer.layout.height, buffer.layout.stride);
}

Result<std::unique_ptr<ShmBufferPool::Buffer>, std::string> ShmBufferPool::make(
    wl_shm* shm, const ShmLayout& layout) {
    const std::size_t bytes = layout.bytes();
    if (layout.width <= 0 || layout.height <= 0 || bytes == 0 ||
        layout.stride < std::uint32_t(layout.width) * 4 || bytes > std::size_t(INT32_MAX)) {
        return fail(std::string("the compositor asked for a buffer of no sensible size"));
    }
    const int fd = memfd_create("varelo-capture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        return fail(systemError("no shared memory for the capture"));
    }
    if (ftruncate(fd, off_t(bytes)) < 0) {
        auto error = systemError("no shared memory for the capture");
        close(fd);
        return fail(std::move(error));
    }
    void* address = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        auto error = systemError("the capture's shared memory cannot be mapped");
        close(fd);
        return fail(std::move(error));
    }
    auto buffer = std::make_unique<Buffer>();
    buffer->layout = layout;
    buffer->memory = std::make_shared<Mapping>(address, bytes);
    buffer->data = static_cast<std::uint8_t*>(address);
    buffer->busy = std::make_shared<std::atomic<bool>>(false);
    // The buffer keeps what it needs of the pool; the descriptor is the
    // compositor's copy from here on.
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, std::int32_t(bytes));
    buffer->buffer = wl_shm_pool_create_buffer(pool, 0, layout.width, layout.height,
                                               std::int32_t(layout.stride), layout.format);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

void ShmBufferPool::destroy(Buffer& buffer) {
    if (buffer.buffer != nullptr) {
        wl_buffer_destroy(buffer.buffer);
        buffer.buffer = nullptr;
    }
}

}  // namespace varelo
