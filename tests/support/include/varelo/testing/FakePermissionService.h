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

private:
    std::atomic<Permission> accessibility_;
    std::atomic<Permission> screenCapture_;
};

}  // namespace varelo
