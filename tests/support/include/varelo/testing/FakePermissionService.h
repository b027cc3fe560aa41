#pragma once

// Permissions a test sets, read from any thread. Where a test sets how the
// key permission stands (a desktop that asks its user), that state is the
// keys' answer, requests are counted, and changeKeys() tells the watcher as
// the desktop's portal does.

#include <atomic>
#include <functional>
#include <optional>

#include "varelo/platform/PermissionService.h"

namespace varelo {

enum class Permission { granted, denied };

class FakePermissionService final : public PermissionService {
public:
    FakePermissionService(Permission accessibility, Permission screenCapture)
        : accessibility_(accessibility), screenCapture_(screenCapture) {}

    bool accessibilityTrusted() override {
        const auto keys = keys_.load();
        return keys ? *keys == PermissionState::granted : accessibility_ == Permission::granted;
    }
    bool screenCaptureAllowed() override { return screenCapture_ == Permission::granted; }
    PermissionState keysState() override {
        const auto keys = keys_.load();
        return keys ? *keys : PermissionService::keysState();
    }
    void requestKeys() override { ++keyRequests; }
    void setOnChanged(std::function<void()> onChanged) override {
        onChanged_ = std::move(onChanged);
    }

    void setAccessibility(Permission permission) { accessibility_ = permission; }
    void setScreenCapture(Permission permission) { screenCapture_ = permission; }
    // The key permission as a desktop that asks its user has it now, told
    // at once (on the caller's thread: the test's main executor).
    void changeKeys(PermissionState state) {
        keys_ = state;
        if (onChanged_) {
            onChanged_();
        }
    }

    std::atomic<int> keyRequests{0};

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
    std::atomic<std::optional<PermissionState>> keys_{};
    std::function<void()> onChanged_;
};

}  // namespace varelo
