#include "varelo/app/PermissionWatch.h"

#include <utility>

namespace varelo {

std::shared_ptr<PermissionWatch> PermissionWatch::create(
    Executor& main, std::shared_ptr<PermissionService> permissions) {
    auto watch = std::make_shared<PermissionWatch>(Passkey{}, main, std::move(permissions));
    watch->permissions_->setOnChanged([weak = std::weak_ptr(watch)] {
        if (const auto self = weak.lock()) {
            self->look();
            self->start();
        }
    });
    return watch;
}

PermissionWatch::PermissionWatch(Passkey, Executor& main,
                                 std::shared_ptr<PermissionService> permissions)
    : main_(main),
      permissions_(std::move(permissions)),
      isTrusted_(permissions_->accessibilityTrusted()),
      canRecordScreen_(permissions_->screenCaptureAllowed()),
      keysState_(permissions_->keysState()) {}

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
    keysState_ = permissions_->keysState();
}

void PermissionWatch::schedule() {
    timer_ = main_.postAfter(pollInterval, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->poll();
        }
    });
}

bool PermissionWatch::look() {
    const bool trusted = permissions_->accessibilityTrusted();
    const bool capture = permissions_->screenCaptureAllowed();
    const PermissionState keys = permissions_->keysState();
    if (trusted != isTrusted_ || capture != canRecordScreen_ || keys != keysState_) {
        isTrusted_ = trusted;
        canRecordScreen_ = capture;
        keysState_ = keys;
        if (onChanged_) {
            onChanged_();
        }
    }
    return trusted && capture;
}

void PermissionWatch::poll() {
    if (look()) {
        timer_ = {};
        return;
    }
    schedule();
}

}  // namespace varelo
