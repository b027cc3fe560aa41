#include "WaylandOutputs.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "xdg-output-unstable-v1-client-protocol.h"

namespace varelo {
namespace {

// wl_output 4 names the connector; 3 can be released; 2 tells the scale.
constexpr std::uint32_t outputVersion = 4;
// xdg-output 2 names the connector.
constexpr std::uint32_t xdgOutputVersion = 3;

WaylandOutput& of(void* data) {
    return *static_cast<WaylandOutput*>(data);
}

const wl_output_listener outputListener{
    .geometry = [](void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                   std::int32_t, const char*, const char*,
                   std::int32_t transform) { of(data).transform = transform; },
    .mode =
        [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
           std::int32_t) {
            if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
                of(data).modeWidth = width;
                of(data).modeHeight = height;
            }
        },
    .done = [](void*, wl_output*) {},
    .scale = [](void* data, wl_output*, std::int32_t factor) { of(data).scale = factor; },
    .name = [](void* data, wl_output*, const char* name) { of(data).name = name; },
    .description = [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener xdgOutputListener{
    .logical_position =
        [](void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
            of(data).logical.x = x;
            of(data).logical.y = y;
        },
    .logical_size =
        [](void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
            of(data).logical.width = width;
            of(data).logical.height = height;
            of(data).logicalKnown = width > 0 && height > 0;
        },
    .done = [](void*, zxdg_output_v1*) {},
    .name =
        [](void* data, zxdg_output_v1*, const char* name) {
            if (of(data).name.empty()) {
                of(data).name = name;
            }
        },
    .description = [](void*, zxdg_output_v1*, const char*) {},
};

}  // namespace

WaylandOutput::~WaylandOutput() {
    release();
}

DisplayBounds WaylandOutput::logicalBounds() const {
    if (logicalKnown) {
        return logical;
    }
    // Turned a quarter (90 or 270 degrees, flipped or not): width and
    // height swap.
    const bool turned = (transform & 1) != 0;
    const int factor = std::max(1, scale);
    return {logical.x, logical.y, (turned ? modeHeight : modeWidth) / factor,
            (turned ? modeWidth : modeHeight) / factor};
}

void WaylandOutput::release() {
    if (xdgOutput != nullptr) {
        zxdg_output_v1_destroy(xdgOutput);
        xdgOutput = nullptr;
    }
    if (output != nullptr) {
        if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
            wl_output_release(output);
        } else {
            wl_output_destroy(output);
        }
        output = nullptr;
    }
}

std::shared_ptr<WaylandOutputs> WaylandOutputs::create(
    std::shared_ptr<WaylandConnection> connection) {
    auto outputs = std::make_shared<WaylandOutputs>(Passkey{}, connection);
    for (const WaylandGlobal& global : connection->globals()) {
        if (global.interface == wl_output_interface.name) {
            outputs->add(global);
        }
    }
    connection->addObserver(outputs);
    connection->flush();
    return outputs;
}

WaylandOutputs::WaylandOutputs(Passkey, std::shared_ptr<WaylandConnection> connection)
    : connection_(std::move(connection)) {
    xdgManager_ = static_cast<zxdg_output_manager_v1*>(
        connection_->bind(zxdg_output_manager_v1_interface, xdgOutputVersion));
}

WaylandOutputs::~WaylandOutputs() {
    for (auto& output : outputs_) {
        output->release();
    }
    if (xdgManager_ != nullptr) {
        zxdg_output_manager_v1_destroy(xdgManager_);
    }
}

void WaylandOutputs::add(const WaylandGlobal& global) {
    auto output = std::make_shared<WaylandOutput>();
    output->globalName = global.name;
    output->output =
        static_cast<wl_output*>(connection_->bind(global, wl_output_interface, outputVersion));
    if (output->output == nullptr) {
        return;
    }
    wl_output_add_listener(output->output, &outputListener, output.get());
    watchXdg(*output);
    outputs_.push_back(std::move(output));
}

void WaylandOutputs::watchXdg(WaylandOutput& output) {
    if (xdgManager_ == nullptr) {
        return;
    }
    output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgManager_, output.output);
    zxdg_output_v1_add_listener(output.xdgOutput, &xdgOutputListener, &output);
}

void WaylandOutputs::globalAdded(const WaylandGlobal& global) {
    if (global.interface == wl_output_interface.name) {
        add(global);
    }
}

void WaylandOutputs::globalRemoved(const WaylandGlobal& global) {
    const auto found = std::find_if(outputs_.begin(), outputs_.end(), [&](const auto& output) {
        return output->globalName == global.name;
    });
    if (found == outputs_.end()) {
        return;
    }
    (*found)->gone = true;
    (*found)->release();
    outputs_.erase(found);
}

std::shared_ptr<WaylandOutput> WaylandOutputs::find(const DisplayDescription& display) const {
    auto first = [&](auto matches) -> std::shared_ptr<WaylandOutput> {
        const auto found = std::find_if(outputs_.begin(), outputs_.end(),
                                        [&](const auto& output) { return matches(*output); });
        return found == outputs_.end() ? nullptr : *found;
    };
    if (!display.connector.empty()) {
        if (auto named =
                first([&](const WaylandOutput& o) { return o.name == display.connector; })) {
            return named;
        }
    }
    if (auto placed =
            first([&](const WaylandOutput& o) { return o.logicalBounds() == display.bounds; })) {
        return placed;
    }
    return outputs_.size() == 1 ? outputs_.front() : nullptr;
}

}  // namespace varelo
