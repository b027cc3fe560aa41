/*
 * Picks the surface factory and the display capture that suit the display server. On Wayland a
 * missing connection selects the unavailable variants, and a screen-cast consent selects PipeWire
 * over screencopy. useQtPlatform has to run before the QApplication is constructed, because Qt
 * reads QT_QPA_PLATFORM then.
 */
#include "varelo/ui/DesktopOverlay.h"

#include <QGuiApplication>

#include "varelo/overlay/LayerShellOverlaySurfaceFactory.h"
#include "varelo/overlay/PipeWireDisplayCapture.h"
#include "varelo/overlay/QtOverlaySurface.h"
#include "varelo/overlay/ScreencopyDisplayCapture.h"
#include "varelo/overlay/X11DisplayCapture.h"
#include "varelo/overlay/X11OverlayMode.h"
#include "varelo/ui/NoOverlaySurfaces.h"
#include "varelo/ui/UnavailableDisplayCapture.h"

namespace varelo::ui {
namespace {

// Asks Qt which platform it really runs on, since a QT_QPA_PLATFORM set by the user may differ
// from the chosen server. The application object must exist by now.
OverlayModeProbe probeOnX11() {
    const bool x11 = QGuiApplication::platformName() == QStringLiteral("xcb");
    return x11 ? x11OverlayModeProbe() : OverlayModeProbe{};
}

}  // namespace

void useQtPlatform(DisplayServer server) {
    // A value the user has set wins; an empty one counts as unset.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", server == DisplayServer::wayland ? "wayland" : "xcb");
    }
}

DesktopOverlay::DesktopOverlay(Executor& main, PermissionService& permissions, DisplayServer server,
                               std::shared_ptr<WaylandConnection> wayland,
                               std::shared_ptr<ScreenCastConsent> screenCast) {
    if (server == DisplayServer::wayland) {
        if (wayland) {
            surfaces_ = std::make_unique<LayerShellOverlaySurfaceFactory>(wayland);
            if (screenCast) {
                capture_ = std::make_unique<PipeWireDisplayCapture>(std::move(screenCast));
            } else {
                capture_ = std::make_unique<ScreencopyDisplayCapture>(wayland);
            }
        } else {
            surfaces_ = std::make_unique<NoOverlaySurfaces>();
            capture_ = std::make_unique<UnavailableDisplayCapture>(main, permissions);
        }
        return;
    }
    surfaces_ = std::make_unique<QtOverlaySurfaceFactory>(main, probeOnX11());
    capture_ = std::make_unique<X11DisplayCapture>(main, permissions);
}

DesktopOverlay::~DesktopOverlay() = default;

}  // namespace varelo::ui
