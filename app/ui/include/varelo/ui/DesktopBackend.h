#pragma once

// Which display server the host works with: X11 (XTest keys, EWMH windows,
// X11 overlay and capture, on XWayland too) or Wayland (the compositor's own
// protocols). Chosen once at start from the session and --display-server;
// the log and the menu say which, and what the compositor lacks.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "varelo/base/Result.h"
#include "varelo/platform/wayland/WaylandCapabilities.h"

namespace varelo {

enum class DisplayServer { x11, wayland };

// What --display-server asked for.
enum class DisplayServerRequest { automatic, x11, wayland };

// What the environment says of the session.
struct SessionFacts {
    bool waylandDisplay = false;  // WAYLAND_DISPLAY is set
    bool x11Display = false;      // DISPLAY is set
    std::string sessionType;      // XDG_SESSION_TYPE: "wayland", "x11", "tty" or empty

    [[nodiscard]] static SessionFacts fromEnvironment();
};

struct DesktopBackend {
    DisplayServer server = DisplayServer::x11;
    // On Wayland: what the compositor does not offer, in the order
    // allWaylandAbilities() gives.
    std::vector<WaylandAbility> missing{};
    // Why a Wayland session runs on X11 (its compositor could not be
    // reached, or lets no program type keys); for the log.
    std::optional<std::string> fallback{};
    // On Wayland: keys go through the desktop portal's RemoteDesktop, with
    // the user's consent, as the compositor offers no way to type them.
    bool portalKeys = false;

    bool operator==(const DesktopBackend&) const = default;
};

// The interfaces the compositor offers, or why there is no answer.
using CompositorProbe = std::function<Result<std::vector<std::string>, std::string>()>;
// Whether the session bus's desktop portal offers RemoteDesktop; bounded
// in time, as a hung portal must not hold the start.
using PortalProbe = std::function<bool()>;

// Asked for X11: X11. Asked for Wayland: Wayland, or an error when no
// compositor answers. Otherwise Wayland where the session is one (a
// WAYLAND_DISPLAY, and XDG_SESSION_TYPE not "x11") and the compositor lets
// the host type keys, the one thing it cannot present without, or the
// desktop portal does (GNOME, after its user agreed); else X11 when there
// is an X display to use (XWayland), else Wayland with what it lacks.
// The probes are called only when Wayland is in question, the portal's
// only when the compositor offers no keys.
[[nodiscard]] Result<DesktopBackend, std::string> chooseDesktopBackend(
    DisplayServerRequest request, const SessionFacts& session, const CompositorProbe& probe,
    const PortalProbe& portal = {});

// Lines for the log: the display server, why a Wayland session runs on X11,
// and for each missing protocol what is lost and what phones are told.
[[nodiscard]] std::vector<std::string> describeForLog(const DesktopBackend& backend);

// The small print under the menu's status: the display server, and what
// cannot be done there, in the user's words.
[[nodiscard]] std::string describeForMenu(const DesktopBackend& backend);

}  // namespace varelo
