#pragma once

// What draws on the desktop, whichever front end runs: the overlay's
// windows and the magnifier's capture, for the display server in use. On
// X11 the overlay is Qt's windows (shaped where no compositing manager
// runs) and capture is X11's; they need a QGuiApplication on the xcb
// platform (useQtPlatform). On Wayland the overlay is a layer surface of our
// own on each presentation output and capture is the compositor's
// screencopy, where the compositor offers them, or else the desktop's
// screen cast (KWin, GNOME) once the user allowed it; where neither is
// there, phones are told so when they ask.

#include <memory>

#include "varelo/base/Executor.h"
#include "varelo/overlay/DisplayCapture.h"
#include "varelo/overlay/OverlaySurface.h"
#include "varelo/overlay/ScreenCastConsent.h"
#include "varelo/platform/PermissionService.h"
#include "varelo/platform/wayland/WaylandConnection.h"
#include "varelo/ui/DesktopBackend.h"

namespace varelo::ui {

// Qt's platform for the display server: xcb on X11 (key strokes, the overlay
// and the magnifier are X11's, on XWayland too), wayland on Wayland, unless
// QT_QPA_PLATFORM says otherwise. Call before the application object exists.
void useQtPlatform(DisplayServer server);

class DesktopOverlay {
public:
    // Both must outlive the overlay. On Wayland, `wayland` is the host's
    // connection to the compositor, and `screenCast` the desktop's screen
    // cast where the magnifier captures through it (HostServices).
    DesktopOverlay(Executor& main, PermissionService& permissions, DisplayServer server,
                   std::shared_ptr<WaylandConnection> wayland = nullptr,
                   std::shared_ptr<ScreenCastConsent> screenCast = nullptr);
    ~DesktopOverlay();
    DesktopOverlay(const DesktopOverlay&) = delete;
    DesktopOverlay& operator=(const DesktopOverlay&) = delete;

    [[nodiscard]] OverlaySurfaceFactory& surfaces() { return *surfaces_; }
    [[nodiscard]] DisplayCapture& capture() { return *capture_; }

private:
    std::unique_ptr<OverlaySurfaceFactory> surfaces_;
    std::unique_ptr<DisplayCapture> capture_;
};

}  // namespace varelo::ui
