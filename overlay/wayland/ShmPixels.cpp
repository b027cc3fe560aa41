#include "ShmPixels.h"

#include <wayland-client-protocol.h>

#include <cstring>

namespace varelo {

std::optional<ChannelOrder> channelOrder(std::uint32_t shmFormat) {
    switch (shmFormat) {
        case WL_SHM_FORMAT_ARGB8888:
        case WL_SHM_FORMAT_XRGB8888:
            return ChannelOrder::blueFirst;
        case WL_SHM_FORMAT_ABGR8888:
        case WL_SHM_FORMAT_XBGR8888:
            return ChannelOrder::redFirst;
        default:
            return std::nullopt;
    }
}

void copyAsFrame(const std::uint8_t* source, std::size_t sourceStride, ChannelOrder order,
                 Rows rows, int width, int height, std::uint8_t* target, std::size_t targetStride) {
    const std::size_t rowBytes = std::size_t(width) * 4;
    for (int row = 0; row < height; ++row) {
        const int from = rows == Rows::topDown ? row : height - 1 - row;
        const std::uint8_t* in = source + std::size_t(from) * sourceStride;
        std::uint8_t* out = target + std::size_t(row) * targetStride;
        if (order == ChannelOrder::blueFirst) {
            std::memcpy(out, in, rowBytes);
            continue;
        }
        for (std::size_t i = 0; i < rowBytes; i += 4) {
            out[i] = in[i + 2];
            out[i + 1] = in[i + 1];
            out[i + 2] = in[i];
            out[i + 3] = in[i + 3];
        }
    }
}

}  // namespace varelo
