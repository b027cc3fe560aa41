#pragma once

// What draws on the X11 desktop, whichever front end runs: the overlay's
// windows (shaped where no compositing manager runs) and the magnifier's
// capture. Needs a QGuiApplication on the xcb platform (useX11Platform)
// and the main executor's thread.

#include "varelo/overlay/QtOverlaySurface.h"
#include "varelo/overlay/X11DisplayCapture.h"
#include "varelo/platform/PermissionService.h"

namespace varelo::ui {

// Key strokes, the overlay and the magnifier are X11's: so is Qt, on
// XWayland too. Call before the application object exists.
void useX11Platform();

class DesktopOverlay {
public:
    // Both must outlive the overlay.
    DesktopOverlay(Executor& main, PermissionService& permissions);

    [[nodiscard]] OverlaySurfaceFactory& surfaces() { return surfaces_; }
    [[nodiscard]] DisplayCapture& capture() { return capture_; }

private:
    QtOverlaySurfaceFactory surfaces_;
    X11DisplayCapture capture_;
};

}  // namespace varelo::ui
