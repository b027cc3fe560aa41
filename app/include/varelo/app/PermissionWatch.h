#pragma once

// The two desktop permissions the host needs (sending keys, reading the
// screen), as last seen, and the poll that looks again every 1.5 s while
// one is missing. A service that tells of a change (a desktop dialog
// answered, a permission taken back) is looked at again at once. Its timer
// and the service hold it weakly; it runs on the main executor.

#include <chrono>
#include <functional>
#include <memory>

#include "varelo/base/Executor.h"
#include "varelo/platform/PermissionService.h"

namespace varelo {

class PermissionWatch : public std::enable_shared_from_this<PermissionWatch> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    static constexpr Duration pollInterval = std::chrono::milliseconds(1500);

    [[nodiscard]] static std::shared_ptr<PermissionWatch> create(
        Executor& main, std::shared_ptr<PermissionService> permissions);
    PermissionWatch(Passkey, Executor& main, std::shared_ptr<PermissionService> permissions);
    ~PermissionWatch();
    PermissionWatch(const PermissionWatch&) = delete;
    PermissionWatch& operator=(const PermissionWatch&) = delete;

    // Called by the poll when either permission changed, both already read.
    void setOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }

    [[nodiscard]] bool isTrusted() const { return isTrusted_; }
    [[nodiscard]] bool canRecordScreen() const { return canRecordScreen_; }
    [[nodiscard]] PermissionState keysState() const { return keysState_; }
    // Whether the poll is scheduled.
    [[nodiscard]] bool polling() const { return timer_.pending(); }
    // How the capture permission stands, in the desktop's words.
    [[nodiscard]] PermissionState captureState() const { return permissions_->captureState(); }

    // Polls from now on while a permission is missing; stops otherwise.
    void start();
    // Looks at the accessibility permission once, now.
    void readAccessibility();
    // Asks the user for keys where the desktop asks (its dialog); its
    // answer comes later, and is seen at once.
    void requestKeys() { permissions_->requestKeys(); }
    // The same for capturing the screen.
    void requestCapture() { permissions_->requestCapture(); }
    // The screen turned out not to be readable after all.
    void captureRefused() { canRecordScreen_ = false; }

private:
    void schedule();
    void poll();
    // Reads every permission; tells onChanged when one changed. True when
    // nothing is missing.
    bool look();

    Executor& main_;
    const std::shared_ptr<PermissionService> permissions_;
    std::function<void()> onChanged_;
    bool isTrusted_;
    bool canRecordScreen_;
    PermissionState keysState_;
    TimerHandle timer_;
};

}  // namespace varelo
