#include "varelo/platform/wayland/WaylandDisplayService.h"

#include <wayland-client.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "varelo/base/Log.h"
#include "varelo/platform/MonitorFacts.h"
#include "varelo/platform/ValidUtf8.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace varelo {
namespace {

constexpr Logger log{"displays"};

// wl_output v4 names its connector itself; xdg_output v2 does for older ones.
constexpr std::uint32_t outputVersion = 4;
constexpr std::uint32_t managerVersion = 3;
// From version 3 an xdg_output's changes end with its wl_output's done.
constexpr std::uint32_t xdgOutputOwnDoneBefore = 3;

// What compositors say when they know nothing of the monitor, or of a
// virtual one: wlroots' "Unknown", its headless, nested and X11 back ends.
bool saysNothing(std::string_view text) {
    for (const std::string_view empty :
         {"", "Unknown", "unknown", "headless", "wayland", "wlroots", "X11"}) {
        if (text == empty) {
            return true;
        }
    }
    return false;
}

}  // namespace

struct WaylandDisplayService::Output {
    WaylandDisplayService* service = nullptr;
    std::uint32_t global = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* logical = nullptr;

    std::string connector;
    std::string make;
    std::string model;
    DisplayBounds placed;  // wl_output's position and current mode, in pixels
    std::int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
    std::int32_t integerScale = 1;
    std::optional<DisplayBounds> logicalBounds;
    bool described = false;  // its first done has come

    void done() { service->outputDone(*this); }

    ~Output() {
        if (logical != nullptr) {
            zxdg_output_v1_destroy(logical);
        }
        if (output != nullptr) {
            if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
                wl_output_release(output);
            } else {
                wl_output_destroy(output);
            }
        }
    }

    // The mode's pixels as the layout sees them: a quarter turn swaps them.
    [[nodiscard]] std::pair<int, int> turnedPixels() const {
        const bool quarterTurn = (transform & 1) != 0;
        return quarterTurn ? std::pair{placed.height, placed.width}
                           : std::pair{placed.width, placed.height};
    }

    [[nodiscard]] DisplayBounds bounds() const {
        if (logicalBounds) {
            return *logicalBounds;
        }
        const auto [width, height] = turnedPixels();
        const int scale = std::max(integerScale, 1);
        return {placed.x, placed.y, width / scale, height / scale};
    }

    [[nodiscard]] double scale() const {
        const int logicalWidth = bounds().width;
        const int pixels = turnedPixels().first;
        if (logicalWidth > 0 && pixels > 0) {
            return static_cast<double>(pixels) / logicalWidth;
        }
        return std::max(integerScale, 1);
    }

    [[nodiscard]] MonitorFacts facts() const {
        MonitorFacts facts;
        facts.monitorName = connector;
        facts.connector = connector;
        facts.bounds = bounds();
        facts.scale = scale();
        if (!saysNothing(make)) {
            facts.make = make;
        }
        if (!saysNothing(model)) {
            // wlroots gives the product code ("0x40A3") where the monitor has
            // no name: it still tells monitors apart, but names none.
            if (model.starts_with("0x")) {
                facts.make += ' ' + model;
            } else {
                facts.model = model;
            }
        }
        return facts;
    }
};

namespace {

using Output = WaylandDisplayService::Output;

Output& outputOf(void* data) {
    return *static_cast<Output*>(data);
}

const wl_output_listener outputListener{
    .geometry =
        [](void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t,
           std::int32_t, const char* make, const char* model, std::int32_t transform) {
            Output& output = outputOf(data);
            output.placed.x = x;
            output.placed.y = y;
            output.make = validUtf8(make != nullptr ? make : "");
            output.model = validUtf8(model != nullptr ? model : "");
            output.transform = transform;
        },
    .mode =
        [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
           std::int32_t) {
            if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
                outputOf(data).placed.width = width;
                outputOf(data).placed.height = height;
            }
        },
    .done = [](void* data, wl_output*) { outputOf(data).done(); },
    .scale = [](void* data, wl_output*,
                std::int32_t factor) { outputOf(data).integerScale = factor; },
    .name =
        [](void* data, wl_output*, const char* name) {
            outputOf(data).connector = validUtf8(name != nullptr ? name : "");
        },
    .description = [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener logicalListener{
    .logical_position =
        [](void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
            auto& bounds = outputOf(data).logicalBounds;
            bounds = DisplayBounds{x, y, bounds ? bounds->width : 0, bounds ? bounds->height : 0};
        },
    .logical_size =
        [](void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
            auto& bounds = outputOf(data).logicalBounds;
            bounds = DisplayBounds{bounds ? bounds->x : 0, bounds ? bounds->y : 0, width, height};
        },
    .done =
        [](void* data, zxdg_output_v1* logical) {
            if (zxdg_output_v1_get_version(logical) < xdgOutputOwnDoneBefore) {
                outputOf(data).done();
            }
        },
    // wl_output v4 says the same, and first; an older one leaves it to this.
    .name =
        [](void* data, zxdg_output_v1*, const char* name) {
            Output& output = outputOf(data);
            if (wl_output_get_version(output.output) < WL_OUTPUT_NAME_SINCE_VERSION) {
                output.connector = validUtf8(name != nullptr ? name : "");
            }
        },
    .description = [](void*, zxdg_output_v1*, const char*) {},
};

}  // namespace

std::shared_ptr<WaylandDisplayService> WaylandDisplayService::create(
    std::shared_ptr<WaylandConnection> connection) {
    auto service = std::make_shared<WaylandDisplayService>(Passkey{}, connection);
    connection->addObserver(service);
    for (const auto& global : connection->globals()) {
        if (global.interface == zxdg_output_manager_v1_interface.name) {
            service->bindManager(global);
        }
    }
    for (const auto& global : connection->globals()) {
        if (global.interface == wl_output_interface.name) {
            service->addOutput(global);
        }
    }
    if (!connection->roundtrip()) {
        log.error("the compositor went away while its outputs were read");
    }
    service->started_ = true;
    return service;
}

WaylandDisplayService::WaylandDisplayService(Passkey, std::shared_ptr<WaylandConnection> connection)
    : connection_(std::move(connection)),
      notifier_(ScreenChangeNotifier::create(connection_->executor(), settleDelay)) {}

WaylandDisplayService::~WaylandDisplayService() {
    outputs_.clear();
    if (manager_ != nullptr) {
        zxdg_output_manager_v1_destroy(manager_);
    }
    connection_->flush();
}

void WaylandDisplayService::bindManager(const WaylandGlobal& global) {
    if (manager_ != nullptr) {
        return;
    }
    manager_ = static_cast<zxdg_output_manager_v1*>(
        connection_->bind(global, zxdg_output_manager_v1_interface, managerVersion));
    for (const auto& output : outputs_) {
        describeLogically(*output);
    }
}

void WaylandDisplayService::addOutput(const WaylandGlobal& global) {
    auto output = std::make_unique<Output>();
    output->service = this;
    output->global = global.name;
    output->output =
        static_cast<wl_output*>(connection_->bind(global, wl_output_interface, outputVersion));
    wl_output_add_listener(output->output, &outputListener, output.get());
    describeLogically(*output);
    outputs_.push_back(std::move(output));
}

void WaylandDisplayService::describeLogically(Output& output) {
    if (manager_ == nullptr || output.logical != nullptr) {
        return;
    }
    output.logical = zxdg_output_manager_v1_get_xdg_output(manager_, output.output);
    zxdg_output_v1_add_listener(output.logical, &logicalListener, &output);
}

void WaylandDisplayService::outputDone(Output& output) {
    output.described = true;
    if (started_) {
        notifier_->signal();
    }
}

void WaylandDisplayService::globalAdded(const WaylandGlobal& global) {
    if (global.interface == zxdg_output_manager_v1_interface.name) {
        bindManager(global);
    } else if (global.interface == wl_output_interface.name) {
        // Reported once it has described itself.
        addOutput(global);
    }
}

void WaylandDisplayService::globalRemoved(const WaylandGlobal& global) {
    const auto gone = std::find_if(outputs_.begin(), outputs_.end(), [&](const auto& output) {
        return output->global == global.name;
    });
    if (gone == outputs_.end()) {
        return;
    }
    const bool wasShown = (*gone)->described;
    outputs_.erase(gone);
    if (wasShown) {
        notifier_->signal();
    }
}

std::vector<DisplayDescription> WaylandDisplayService::displays() {
    if (connection_->lost()) {
        return {};
    }
    std::vector<MonitorFacts> facts;
    for (const auto& output : outputs_) {
        // An output not yet described, or one the compositor has turned
        // off but not yet withdrawn, shows nothing.
        if (output->described && output->bounds().width > 0 && output->bounds().height > 0) {
            facts.push_back(output->facts());
        }
    }
    // The layout's origin is where a compositor puts its first output and
    // the panel's: the nearest to a primary monitor it has.
    const auto origin = std::find_if(facts.begin(), facts.end(), [](const MonitorFacts& f) {
        return f.bounds.x == 0 && f.bounds.y == 0;
    });
    if (origin != facts.end()) {
        origin->role = MonitorRole::primary;
    }
    return describeMonitors(facts);
}

void WaylandDisplayService::setObserver(std::weak_ptr<ScreenChangeObserver> observer) {
    notifier_->setObserver(std::move(observer));
}

}  // namespace varelo
