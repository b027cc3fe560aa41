#include "varelo/app/PermissionWatch.h"

#include <utility>

namespace varelo {

std::shared_ptr<PermissionWatch> PermissionWatch::create(
    Executor& main, std::shared_ptr<PermissionService> permissions) {
    return std::make_shared<PermissionWatch>(Passkey{}, main, std::move(permissions));
}

PermissionWatch::PermissionWatch(Passkey, Executor& main,
                                 std::shared_ptr<PermissionService> permissions)
    : main_(main),
      permissions_(std::move(permissions)),
      isTrusted_(permissions_->accessibilityTrusted()),
      canRecordScreen_(permissions_->screenCaptureAllowed()) {}

PermissionWatch::~PermissionWatch() {
    timer_.cancel();
}

void PermissionWatch::start() {
    timer_.cancel();
    if (isTrusted_ && canRecordScreen_) {
        return;
    }
    schedule();
}

void PermissionWatch::readAccessibility() {
    isTrusted_ = permissions_->accessibilityTrusted();
}

void PermissionWatch::schedule() {
    timer_ = main_.postAfter(pollInterval, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->poll();
        }
    });
}

void PermissionWatch::poll() {
    const bool trusted = permissions_->accessibilityTrusted();
    const bool capture = permissions_->screenCaptureAllowed();
    if (trusted != isTrusted_ || capture != canRecordScreen_) {
        isTrusted_ = trusted;
        canRecordScreen_ = capture;
        if (onChanged_) {
            onChanged_();
        }
    }
    if (trusted && capture) {
        timer_ = {};
        return;
    }
    schedule();
}

}  // namespace varelo
