#include "varelo/platform/wayland/WaylandPermissionService.h"

#include "varelo/platform/wayland/WaylandCapabilities.h"

namespace varelo {

bool WaylandPermissionService::accessibilityTrusted() {
    return !connection_->lost() && offersKeys(*connection_);
}

bool WaylandPermissionService::screenCaptureAllowed() {
    return !connection_->lost() && offersCapture(*connection_);
}

}  // namespace varelo
