#include "varelo/platform/wayland/WaylandCapabilities.h"

#include <wayland-client.h>

#include <algorithm>
#include <array>

namespace varelo {
namespace {

constexpr std::array abilities{WaylandAbility::overlay, WaylandAbility::keys,
                               WaylandAbility::windows, WaylandAbility::capture};

constexpr std::array<std::string_view, 1> overlayInterfaces{"zwlr_layer_shell_v1"};
constexpr std::array<std::string_view, 2> keyInterfaces{"zwp_virtual_keyboard_manager_v1",
                                                        "org_kde_kwin_fake_input"};
constexpr std::array<std::string_view, 2> windowInterfaces{"zwlr_foreign_toplevel_manager_v1",
                                                           "org_kde_plasma_window_management"};
constexpr std::array<std::string_view, 1> captureInterfaces{"zwlr_screencopy_manager_v1"};

bool offersAny(const WaylandConnection& connection, WaylandAbility ability) {
    const auto wanted = interfacesFor(ability);
    return std::any_of(wanted.begin(), wanted.end(),
                       [&](std::string_view name) { return connection.offers(name); });
}

}  // namespace

std::span<const WaylandAbility> allWaylandAbilities() {
    return abilities;
}

std::span<const std::string_view> interfacesFor(WaylandAbility ability) {
    switch (ability) {
        case WaylandAbility::overlay:
            return overlayInterfaces;
        case WaylandAbility::keys:
            return keyInterfaces;
        case WaylandAbility::windows:
            return windowInterfaces;
        case WaylandAbility::capture:
            return captureInterfaces;
    }
    return {};
}

std::vector<WaylandAbility> missingAbilities(std::span<const std::string> offeredInterfaces) {
    std::vector<WaylandAbility> missing;
    for (const WaylandAbility ability : abilities) {
        const auto wanted = interfacesFor(ability);
        const bool offered = std::any_of(wanted.begin(), wanted.end(), [&](std::string_view name) {
            return std::find(offeredInterfaces.begin(), offeredInterfaces.end(), name) !=
                   offeredInterfaces.end();
        });
        if (!offered) {
            missing.push_back(ability);
        }
    }
    return missing;
}

bool offersKeys(const WaylandConnection& connection) {
    return offersAny(connection, WaylandAbility::keys);
}

bool offersCapture(const WaylandConnection& connection) {
    return offersAny(connection, WaylandAbility::capture);
}

Result<std::vector<std::string>, std::string> probeWaylandInterfaces(const std::string& socket) {
    auto opened = WaylandConnection::openDisplay(socket);
    if (!opened) {
        return fail(opened.error());
    }
    wl_display* display = *opened;
    std::vector<std::string> interfaces;
    static const wl_registry_listener listener{
        .global =
            [](void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
                static_cast<std::vector<std::string>*>(data)->emplace_back(interface);
            },
        .global_remove = [](void*, wl_registry*, std::uint32_t) {},
    };
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &interfaces);
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered) {
        return fail(std::string("the Wayland compositor closed the connection at once"));
    }
    return interfaces;
}

}  // namespace varelo
