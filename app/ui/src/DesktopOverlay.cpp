#include "varelo/ui/DesktopOverlay.h"

#include <QGuiApplication>

#include "varelo/overlay/X11OverlayMode.h"

namespace varelo::ui {
namespace {

OverlayModeProbe probeOnX11() {
    const bool x11 = QGuiApplication::platformName() == QStringLiteral("xcb");
    return x11 ? x11OverlayModeProbe() : OverlayModeProbe{};
}

}  // namespace

void useX11Platform() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
}

DesktopOverlay::DesktopOverlay(Executor& main, PermissionService& permissions)
    : surfaces_(main, probeOnX11()), capture_(main, permissions) {}

}  // namespace varelo::ui
