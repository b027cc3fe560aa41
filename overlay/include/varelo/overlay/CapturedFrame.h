#pragma once

// One captured frame of a display: 32-bit BGRA pixels (blue first in
// memory), rows from the top edge down. The pixels stay valid and unchanged
// for as long as the frame is held; the capture reuses the memory only after
// the last holder lets go.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "varelo/base/Executor.h"

namespace varelo {

struct CapturedFrame {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;  // bytes from one row to the next
    const std::uint8_t* pixels = nullptr;
    // Keeps the pixels' memory alive; what it is belongs to the capture.
    std::shared_ptr<const void> storage;
    // When the capture asked for this picture, on the main executor's clock,
    // where the capture knows it.
    std::optional<TimePoint> requested{};
};

using FramePtr = std::shared_ptr<const CapturedFrame>;

}  // namespace varelo
