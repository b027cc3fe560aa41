#include "PortalTesting.h"

#include <gtest/gtest.h>

#include <thread>

namespace varelo::test {

bool runUntil(std::initializer_list<ManualExecutor*> executors, const std::function<bool()>& done,
              std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        for (ManualExecutor* executor : executors) {
            static_cast<void>(executor->runPending());
        }
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool PortalHost::connect() {
    auto connected = DesktopPortal::connect(main);
    if (!connected) {
        ADD_FAILURE() << "no desktop portal on the bus (error "
                      << static_cast<int>(connected.error())
                      << "); run under tests/env/with-portal";
        return false;
    }
    portal = std::move(connected).value();
    makeKeyboard();
    return true;
}

void PortalHost::makeKeyboard() {
    keyboard = PortalKeyboard::create({portal, settings, keychain, keychainQueue});
    keyboard->setOnChanged([this] { ++changes; });
}

bool PortalHost::waitForState(PermissionState state) {
    return runUntil({&main, &keychainQueue}, [&] { return keyboard->state() == state; });
}

void PortalHost::settle(std::chrono::milliseconds time) {
    static_cast<void>(runUntil(
        {&main, &keychainQueue}, [] { return false; }, time));
}

}  // namespace varelo::test
