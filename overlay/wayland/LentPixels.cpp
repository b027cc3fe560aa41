#include "LentPixels.h"

#include <algorithm>

namespace varelo {
namespace {

// Frees the memory for another frame once the frame it carries is gone.
struct Lease {
    std::shared_ptr<const void> memory;
    BusyFlag busy;
    Lease(std::shared_ptr<const void> m, BusyFlag b) : memory(std::move(m)), busy(std::move(b)) {}
    ~Lease() { busy->store(false); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
};

}  // namespace

std::shared_ptr<CapturedFrame> lendFrame(std::shared_ptr<const void> memory, BusyFlag busy,
                                         const std::uint8_t* pixels, int width, int height,
                                         std::size_t stride) {
    auto frame = std::make_shared<CapturedFrame>();
    frame->width = width;
    frame->height = height;
    frame->stride = stride;
    frame->pixels = pixels;
    frame->storage = std::make_shared<Lease>(std::move(memory), std::move(busy));
    return frame;
}

std::optional<HeapFramePool::Piece> HeapFramePool::take(std::size_t bytes) {
    // A piece of another size is of no more use once it is free again.
    std::erase_if(pieces_, [&](const Piece& p) { return p.memory->size() != bytes && !*p.busy; });
    for (auto& piece : pieces_) {
        if (piece.memory->size() == bytes && varelo::take(piece.busy)) {
            return piece;
        }
    }
    if (pieces_.size() >= capacity_) {
        return std::nullopt;
    }
    Piece piece;
    piece.memory = std::make_shared<std::vector<std::uint8_t>>(bytes);
    piece.data = piece.memory->data();
    piece.busy = std::make_shared<std::atomic<bool>>(true);
    pieces_.push_back(piece);
    return piece;
}

}  // namespace varelo
