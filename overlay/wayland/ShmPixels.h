#pragma once

// The wl_shm pixel formats the capture reads, and how their pixels become a
// frame's: 32 bits a pixel, blue first in memory, rows from the top down.
// (wl_shm names formats by a little-endian word: ARGB8888 is B, G, R, A in
// memory, which is already a frame's order; ABGR8888 is R, G, B, A.)

#include <cstddef>
#include <cstdint>
#include <optional>

namespace varelo {

enum class ChannelOrder { blueFirst, redFirst };

// The order of a format's bytes, or none for a format the capture does not
// read (16-bit, 10-bit, planar, ...).
[[nodiscard]] std::optional<ChannelOrder> channelOrder(std::uint32_t shmFormat);

// Copies width x height pixels from `source` into `target` in a frame's
// order: red and blue swapped for redFirst, the last row first when the
// source is upside down.
enum class Rows { topDown, bottomUp };
void copyAsFrame(const std::uint8_t* source, std::size_t sourceStride, ChannelOrder order,
                 Rows rows, int width, int height, std::uint8_t* target, std::size_t targetStride);

}  // namespace varelo
