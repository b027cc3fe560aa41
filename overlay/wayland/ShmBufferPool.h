#pragma once

// The shared-memory buffers the compositor copies frames into: a few of one
// layout, each lent out as a CapturedFrame once a copy is ready and free
// again when the last holder lets go. The buffers' proxies live on the main
// executor; their memory stays mapped as long as a frame of it is held,
// also after the pool is gone.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LentPixels.h"
#include "varelo/base/Result.h"

struct wl_shm;
struct wl_buffer;

namespace varelo {

// What the compositor asks a buffer to be (its `buffer` event).
struct ShmLayout {
    std::uint32_t format = 0;
    int width = 0;
    int height = 0;
    std::uint32_t stride = 0;

    bool operator==(const ShmLayout&) const = default;
    [[nodiscard]] std::size_t bytes() const { return std::size_t(stride) * std::size_t(height); }
};

class ShmBufferPool {
public:
    struct Buffer {
        ShmLayout layout;
        wl_buffer* buffer = nullptr;
        std::shared_ptr<const void> memory;  // the mapping
        std::uint8_t* data = nullptr;
        BusyFlag busy;
    };

    // `shm` must outlive the pool. Main executor only.
    ShmBufferPool(wl_shm* shm, std::size_t capacity) : shm_(shm), capacity_(capacity) {}
    ~ShmBufferPool();
    ShmBufferPool(const ShmBufferPool&) = delete;
    ShmBufferPool& operator=(const ShmBufferPool&) = delete;

    // A free buffer of the layout, taken; made when fewer than the capacity
    // exist. Null when every buffer is held; an error when none can be made.
    [[nodiscard]] Result<Buffer*, std::string> take(const ShmLayout& layout);
    // A taken buffer whose copy came to nothing.
    static void giveBack(Buffer& buffer) { buffer.busy->store(false); }
    // The copied pixels of a taken buffer as a frame; the buffer is free
    // again once the frame is gone.
    [[nodiscard]] static std::shared_ptr<CapturedFrame> lend(const Buffer& buffer);
    // Destroys every buffer's proxy; frames still held keep their pixels.
    void clear();

private:
    static Result<std::unique_ptr<Buffer>, std::string> make(wl_shm* shm, const ShmLayout& layout);
    static void destroy(Buffer& buffer);

    wl_shm* shm_;
    std::size_t capacity_;
    std::vector<std::unique_ptr<Buffer>> buffers_;
};

}  // namespace varelo
