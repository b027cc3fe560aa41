#include "varelo/platform/portal/PortalPermissionService.h"

#include <utility>

namespace varelo {

PortalPermissionService::PortalPermissionService(std::shared_ptr<PermissionService> others,
                                                 std::shared_ptr<PortalKeyboard> keyboard)
    : others_(std::move(others)), keyboard_(std::move(keyboard)) {}

bool PortalPermissionService::accessibilityTrusted() {
    return keysState() == PermissionState::granted;
}

bool PortalPermissionService::screenCaptureAllowed() {
    return others_->screenCaptureAllowed();
}

PermissionState PortalPermissionService::keysState() {
    return keyboard_ ? keyboard_->state() : PermissionState::unavailable;
}

PermissionState PortalPermissionService::captureState() {
    return others_->captureState();
}

void PortalPermissionService::requestKeys() {
    if (keyboard_) {
        keyboard_->request();
    }
}

void PortalPermissionService::requestCapture() {
    others_->requestCapture();
}

void PortalPermissionService::setOnChanged(std::function<void()> onChanged) {
    if (keyboard_) {
        keyboard_->setOnChanged(onChanged);
    }
    others_->setOnChanged(std::move(onChanged));
}

}  // namespace varelo
