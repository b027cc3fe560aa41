#include "LayerShellGlobals.h"

#include "LayerShellProtocol.h"

namespace varelo {

// wl_compositor 4 has damage_buffer and set_buffer_scale; the layer shell's
// later versions add nothing the overlay uses but a destructor.
LayerShellGlobals::LayerShellGlobals(WaylandConnection& connection)
    : compositor(static_cast<wl_compositor*>(connection.bind(wl_compositor_interface, 4, 4))),
      shm(static_cast<wl_shm*>(connection.bind(wl_shm_interface, 1))),
      layerShell(
          static_cast<zwlr_layer_shell_v1*>(connection.bind(zwlr_layer_shell_v1_interface, 4))) {}

LayerShellGlobals::~LayerShellGlobals() {
    if (layerShell != nullptr) {
        if (zwlr_layer_shell_v1_get_version(layerShell) >=
            ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION) {
            zwlr_layer_shell_v1_destroy(layerShell);
        } else {
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(layerShell));
        }
    }
    if (shm != nullptr) {
        wl_shm_destroy(shm);
    }
    if (compositor != nullptr) {
        wl_compositor_destroy(compositor);
    }
}

}  // namespace varelo
