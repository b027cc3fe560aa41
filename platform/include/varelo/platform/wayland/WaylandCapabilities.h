#pragma once

// What the host can do on a Wayland desktop depends on the protocols its
// compositor offers, one (or one of two) for each ability. This names them,
// so that the services, the permissions and what the user is told agree.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "varelo/base/Result.h"
#include "varelo/platform/wayland/WaylandConnection.h"

namespace varelo {

enum class WaylandAbility {
    // The overlay's laser, drawings and blanking: zwlr_layer_shell_v1.
    overlay,
    // Key strokes: zwp_virtual_keyboard_manager_v1 or org_kde_kwin_fake_input.
    keys,
    // Which program is in front, and bringing one forward:
    // zwlr_foreign_toplevel_manager_v1 or org_kde_plasma_window_management.
    windows,
    // The magnifier's capture: zwlr_screencopy_manager_v1.
    capture,
};

// Every ability, in the order the user is told of them.
[[nodiscard]] std::span<const WaylandAbility> allWaylandAbilities();

// The interfaces that each give the ability.
[[nodiscard]] std::span<const std::string_view> interfacesFor(WaylandAbility ability);

// The abilities none of whose interfaces is among those offered.
[[nodiscard]] std::vector<WaylandAbility> missingAbilities(
    std::span<const std::string> offeredInterfaces);

[[nodiscard]] bool offersKeys(const WaylandConnection& connection);
[[nodiscard]] bool offersCapture(const WaylandConnection& connection);

// The interfaces of the compositor that WAYLAND_DISPLAY names (or `socket`),
// from a short connection of its own: enough to choose a back end before
// the host's own connection exists. The error says why there is no answer.
[[nodiscard]] Result<std::vector<std::string>, std::string> probeWaylandInterfaces(
    const std::string& socket = {});

}  // namespace varelo
