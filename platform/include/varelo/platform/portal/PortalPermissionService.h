#pragma once

// Permissions where keys go through the desktop portal: the key permission
// is the portal session's (asked for in the desktop's dialog, see
// PortalKeyboard), every other one the wrapped service's. Without a portal
// keyboard (no portal on the bus) keys are unavailable.

#include <memory>

#include "varelo/platform/PermissionService.h"
#include "varelo/platform/portal/PortalKeyboard.h"

namespace varelo {

class PortalPermissionService final : public PermissionService {
public:
    PortalPermissionService(std::shared_ptr<PermissionService> others,
                            std::shared_ptr<PortalKeyboard> keyboard);

    bool accessibilityTrusted() override;
    bool screenCaptureAllowed() override;
    PermissionState keysState() override;
    PermissionState captureState() override;
    void requestKeys() override;
    void requestCapture() override;
    void setOnChanged(std::function<void()> onChanged) override;

private:
    std::shared_ptr<PermissionService> others_;
    std::shared_ptr<PortalKeyboard> keyboard_;
};

}  // namespace varelo
