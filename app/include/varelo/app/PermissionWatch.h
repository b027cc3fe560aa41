#pragma once

// The two desktop permissions the host needs (sending keys, reading the
// screen), as last seen, and the poll that looks again every 1.5 s while
// one is missing. Its timer holds it weakly; it runs on the main executor.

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
    // Whether the poll is scheduled.
    [[nodiscard]] bool polling() const { return timer_.pending(); }
    // The service watched, to ask the user through it.
    [[nodiscard]] PermissionService& service() const { return *permissions_; }

    // Polls from now on while a permission is missing; stops otherwise.
    void start();
    // Looks at the accessibility permission once, now.
    void readAccessibility();
    // The screen turned out not to be readable after all.
    void captureRefused() { canRecordScreen_ = false; }

private:
    void schedule();
    void poll();

    Executor& main_;
    const std::shared_ptr<PermissionService> permissions_;
    std::function<void()> onChanged_;
    bool isTrusted_;
    bool canRecordScreen_;
    TimerHandle timer_;
};

}  // namespace varelo
