#pragma once

// What the tests of the desktop portal's keys share: the host's side as the
// application builds it (a portal keyboard with its settings and keychain,
// on manual executors), and a wait that runs those executors until what the
// real processes answer has arrived.

#include <chrono>
#include <functional>
#include <memory>

#include "varelo/base/ManualExecutor.h"
#include "varelo/platform/portal/DesktopPortal.h"
#include "varelo/platform/portal/PortalKeyboard.h"
#include "varelo/testing/MemoryKeychain.h"
#include "varelo/testing/MemorySettingsStore.h"

namespace varelo::test {

// Runs the executors' due tasks until `done` holds or `limit` has passed
// (answers come from other processes, on sdbus's thread); false on time-out.
[[nodiscard]] bool runUntil(std::initializer_list<ManualExecutor*> executors,
                            const std::function<bool()>& done,
                            std::chrono::milliseconds limit = std::chrono::seconds(5));

struct PortalHost {
    ManualExecutor main;
    ManualExecutor keychainQueue;
    std::shared_ptr<MemorySettingsStore> settings = std::make_shared<MemorySettingsStore>();
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::shared_ptr<DesktopPortal> portal;
    std::shared_ptr<PortalKeyboard> keyboard;
    int changes = 0;  // calls of the keyboard's onChanged

    // Connects to the portal of the session bus; false (with a test failure)
    // when it does not answer.
    [[nodiscard]] bool connect();
    // The keyboard, made again: the next start of the host.
    void makeKeyboard();
    [[nodiscard]] bool waitForState(PermissionState state);
    // Runs the executors for a moment, for answers that must not come.
    void settle(std::chrono::milliseconds time = std::chrono::milliseconds(200));
};

}  // namespace varelo::test
