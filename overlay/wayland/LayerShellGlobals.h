#pragma once

// The compositor's globals every overlay surface uses, bound once by the
// factory and shared with the surfaces it makes, which may outlive it.

#include <memory>

#include "varelo/platform/wayland/WaylandConnection.h"

struct wl_compositor;
struct wl_shm;
struct zwlr_layer_shell_v1;

namespace varelo {

struct LayerShellGlobals {
    // Binds them; any may be null when the compositor lacks it.
    explicit LayerShellGlobals(WaylandConnection& connection);
    ~LayerShellGlobals();
    LayerShellGlobals(const LayerShellGlobals&) = delete;
    LayerShellGlobals& operator=(const LayerShellGlobals&) = delete;

    [[nodiscard]] bool complete() const {
        return compositor != nullptr && shm != nullptr && layerShell != nullptr;
    }

    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
};

}  // namespace varelo
