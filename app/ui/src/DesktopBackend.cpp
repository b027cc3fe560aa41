/*
 * Decides whether the program runs on X11 or Wayland, and words that decision for the log and the
 * menu. The request and the session's environment are weighed first; the compositor is probed only
 * if they leave Wayland possible, and the portal is asked last, when key strokes are missing. The
 * resulting DesktopBackend carries the server, the abilities still missing and the reason for a
 * fallback, and the describing functions work from that alone.
 */
#include "varelo/ui/DesktopBackend.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "varelo/app/AppTexts.h"
#include "varelo/ui/Translate.h"
#include "varelo/ui/UiTexts.h"

namespace varelo {
namespace {

// A variable set to an empty string counts as unset, so an empty WAYLAND_DISPLAY does not make a
// Wayland session.
bool set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// What is lost without the ability, for the log, and what a phone that
// asks for it is told instead.
struct Loss {
    std::string_view lost;
    // Empty where a phone is told nothing, as for the windows ability; describeForLog then leaves
    // out the part in brackets.
    std::string_view notice;
};

Loss lossOf(WaylandAbility ability) {
    switch (ability) {
        case WaylandAbility::overlay:
            return {"no pointer, drawings or blanking on screen", texts::cannotDraw};
        case WaylandAbility::keys:
            return {"no key strokes, so no slide changes", texts::accessibilityNeeded};
        case WaylandAbility::windows:
            return {"no knowing which program is in front", {}};
        case WaylandAbility::capture:
            return {"no magnifier", texts::magnifierNeedsCapture};
    }
    return {};
}

const char* menuWordsFor(WaylandAbility ability) {
    switch (ability) {
        case WaylandAbility::overlay:
            return ui::texts::waylandNoOverlay;
        case WaylandAbility::keys:
            return ui::texts::waylandNoKeys;
        case WaylandAbility::windows:
            return ui::texts::waylandNoWindows;
        case WaylandAbility::capture:
            return ui::texts::waylandNoCapture;
    }
    return "";
}

std::string interfaceList(WaylandAbility ability) {
    const auto names = interfacesFor(ability);
    // Two names A and B read "A or B"; a single name stands alone.
    return fmt::format("{}", fmt::join(names.begin(), names.end(), " or "));
}

}  // namespace

SessionFacts SessionFacts::fromEnvironment() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    // A std::string must not be built from a null pointer, so an unset type becomes empty.
    // chooseDesktopBackend then lets WAYLAND_DISPLAY alone decide.
    return {set("WAYLAND_DISPLAY"), set("DISPLAY"), type != nullptr ? type : ""};
}

// Fails only for an explicit Wayland request whose probe fails; the other paths settle on some
// backend. Neither probe is called for an X11 request, nor for an automatic one outside a Wayland
// session.
Result<DesktopBackend, std::string> chooseDesktopBackend(DisplayServerRequest request,
                                                         const SessionFacts& session,
                                                         const CompositorProbe& probe,
                                                         const PortalProbe& portal) {
    if (request == DisplayServerRequest::x11) {
        return DesktopBackend{};
    }
    // A session type of x11 outranks WAYLAND_DISPLAY, so a session with both still counts as X11.
    const bool waylandSession = session.waylandDisplay && session.sessionType != "x11";
    if (request == DisplayServerRequest::automatic && !waylandSession) {
        return DesktopBackend{};
    }
    auto interfaces = probe();
    if (!interfaces) {
        if (request == DisplayServerRequest::wayland) {
            return fail("--display-server=wayland: " + interfaces.error());
        }
        return DesktopBackend{.fallback = interfaces.error() + "; X11 is used"};
    }
    DesktopBackend wayland{.server = DisplayServer::wayland,
                           .missing = missingAbilities(*interfaces)};
    const auto keys =
        std::find(wayland.missing.begin(), wayland.missing.end(), WaylandAbility::keys);
    const bool noKeys = keys != wayland.missing.end();
    // The order of the tests matters: the portal is asked only when the compositor offers no keys,
    // and an empty portal function is never called.
    if (noKeys && portal && portal()) {
        // The erase invalidates the iterator, so nothing may use keys after this. The ability
        // leaves the missing list because portalKeys now stands for it.
        wayland.missing.erase(keys);
        wayland.portalKeys = true;
        return wayland;
    }
    // Without an X11 display there is nothing to fall back to, so Wayland is kept with keys listed
    // as missing. An explicit Wayland request keeps it too.
    if (request == DisplayServerRequest::automatic && noKeys && session.x11Display) {
        return DesktopBackend{
            .fallback = "the Wayland compositor lets no program type keys (it offers no " +
                        interfaceList(WaylandAbility::keys) + "); X11 is used, through XWayland"};
    }
    return wayland;
}

std::vector<std::string> describeForLog(const DesktopBackend& backend) {
    std::vector<std::string> lines;
    if (backend.server == DisplayServer::x11) {
        lines.push_back("display server: X11");
        if (backend.fallback) {
            lines.push_back("on a Wayland session: " + *backend.fallback);
        }
        return lines;
    }
    // The list is also empty when the portal stood in for the only missing ability, so portalKeys
    // is tested before claiming that every protocol is offered.
    lines.push_back(backend.missing.empty() && !backend.portalKeys
                        ? "display server: Wayland, every protocol offered"
                        : "display server: Wayland");
    if (backend.portalKeys) {
        lines.push_back(
            "key strokes go through the desktop portal's RemoteDesktop, with the permission the "
            "user gives in the desktop's own dialog");
    }
    for (const WaylandAbility ability : backend.missing) {
        const Loss loss = lossOf(ability);
        std::string line =
            fmt::format("the compositor offers no {}: {}", interfaceList(ability), loss.lost);
        if (!loss.notice.empty()) {
            line += fmt::format(" (phones are told: \"{}\")", loss.notice);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string describeForMenu(const DesktopBackend& backend) {
    if (backend.server == DisplayServer::x11) {
        return ui::translate(ui::texts::onX11).toStdString();
    }
    QString words = ui::translate(ui::texts::onWayland);
    if (!backend.missing.empty()) {
        QStringList lost;
        for (const WaylandAbility ability : backend.missing) {
            lost << ui::translate(menuWordsFor(ability));
        }
        // This replaces the plain sentence, while the portal's sentence below is appended, so a
        // menu can show both.
        words = ui::translate(ui::texts::onWaylandWithout).arg(lost.join(QStringLiteral(", ")));
    }
    if (backend.portalKeys) {
        words += QLatin1Char(' ') + ui::translate(ui::texts::waylandPortalKeys);
    }
    return words.toStdString();
}

}  // namespace varelo
