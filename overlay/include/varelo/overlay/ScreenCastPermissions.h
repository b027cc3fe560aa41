#pragma once

// Permissions where the screen is captured through the desktop's screen
// cast: the capture permission is the user's consent to the cast
// (ScreenCastConsent), asked for in the desktop's dialog by
// requestCapture(); every other permission is the wrapped service's.

#include <memory>

#include "varelo/overlay/ScreenCastConsent.h"
#include "varelo/platform/PermissionService.h"

namespace varelo {

class ScreenCastPermissions final : public PermissionService {
public:
    ScreenCastPermissions(std::shared_ptr<PermissionService> others,
                          std::shared_ptr<ScreenCastConsent> consent)
        : others_(std::move(others)), consent_(std::move(consent)) {}

    bool accessibilityTrusted() override { return others_->accessibilityTrusted(); }
    bool screenCaptureAllowed() override { return captureState() == PermissionState::granted; }
    PermissionState keysState() override { return others_->keysState(); }
    PermissionState captureState() override { return consent_->state(); }
    void requestKeys() override { others_->requestKeys(); }
    void requestCapture() override { consent_->ask(); }
    void setOnChanged(std::function<void()> onChanged) override {
        others_->setOnChanged(std::move(onChanged));
    }

private:
    std::shared_ptr<PermissionService> others_;
    std::shared_ptr<ScreenCastConsent> consent_;
};

}  // namespace varelo
