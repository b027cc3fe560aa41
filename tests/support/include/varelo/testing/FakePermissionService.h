#pragma once

// Permissions a test sets, read from any thread.

#include <atomic>

#include "varelo/platform/PermissionService.h"

namespace varelo {

enum class Permission { granted, denied };

class FakePermissionService final : public PermissionService {
public:
    FakePermissionService(Permission accessibility, Permission screenCapture)
        : accessibility_(accessibility), screenCapture_(screenCapture) {}

    bool accessibilityTrusted() override { return accessibility_ == Permission::granted; }
    bool screenCaptureAllowed() override { return screenCapture_ == Permission::granted; }

    void setAccessibility(Permission permission) { accessibility_ = permission; }
    void setScreenCapture(Permission permission) { screenCapture_ = permission; }

    // As where the desktop asks its user before a capture (its portal): how
    // the capture permission stands, and how often the user was asked.
    PermissionState captureState() override {
        return askedCapture_ ? captureState_.load() : PermissionService::captureState();
    }
    void requestCapture() override { ++captureRequests_; }
    void setCaptureState(PermissionState state) {
        captureState_ = state;
        askedCapture_ = true;
    }
    [[nodiscard]] int captureRequests() const { return captureRequests_; }

private:
    std::atomic<Permission> accessibility_;
    std::atomic<Permission> screenCapture_;
    std::atomic<bool> askedCapture_{false};
    std::atomic<PermissionState> captureState_{PermissionState::notAsked};
    std::atomic<int> captureRequests_{0};
};

}  // namespace varelo
