#pragma once

// Pixel memory lent out as captured frames: each piece is busy from the
// moment it is taken for a frame until the last holder of that frame lets
// go, which may happen on any thread. Then it is free to take again.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "varelo/overlay/CapturedFrame.h"

namespace varelo {

// Whether a piece of memory is taken; shared with the frames lent from it.
using BusyFlag = std::shared_ptr<std::atomic<bool>>;

// Takes the piece when it is free: true when the caller now has it.
[[nodiscard]] inline bool take(const BusyFlag& busy) {
    bool expected = false;
    return busy->compare_exchange_strong(expected, true);
}

// A frame over memory that `busy` marks as taken; `memory` keeps the pixels
// alive, and `busy` is cleared once the frame is gone.
[[nodiscard]] std::shared_ptr<CapturedFrame> lendFrame(std::shared_ptr<const void> memory,
                                                       BusyFlag busy, const std::uint8_t* pixels,
                                                       int width, int height, std::size_t stride);

// Frames in memory of our own, for pixels that had to be rearranged on the
// way (rows upside down, red and blue swapped). One thread takes; frames
// come back from any.
class HeapFramePool {
public:
    explicit HeapFramePool(std::size_t capacity) : capacity_(capacity) {}

    struct Piece {
        std::uint8_t* data = nullptr;
        BusyFlag busy;
        std::shared_ptr<std::vector<std::uint8_t>> memory;
    };
    // A free piece of `bytes`, made when fewer than the capacity exist;
    // none when every piece is held. Pieces of another size are dropped.
    [[nodiscard]] std::optional<Piece> take(std::size_t bytes);

private:
    std::size_t capacity_;
    std::vector<Piece> pieces_;
};

}  // namespace varelo
