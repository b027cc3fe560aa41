#pragma once

// What tests and benchmarks on the headless sway of tests/env/with-sway
// share: the Wayland connection of the program itself, and windows of
// programs it starts, found and given the focus through sway's IPC.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "varelo/base/Executor.h"
#include "varelo/platform/wayland/WaylandConnection.h"

namespace varelo::test {

// Whether the program runs on with-sway's desktop; the message says how to
// run it when it does not.
[[nodiscard]] bool onSway(std::string* why);

// This process's environment, for the programs it starts on the desktop.
[[nodiscard]] std::vector<std::string> desktopEnvironment();

// A connection to the compositor whose events are read only when the caller
// makes a round trip (pumpWayland), so that a test thread needs no main
// loop of its own. Null, with the reason, when there is no compositor.
[[nodiscard]] std::shared_ptr<WaylandConnection> connectWithoutWatch(Executor& executor,
                                                                     std::string* why);

// Qt's Wayland platform leaks the proxies of the globals it binds when a
// program ends. The sanitizers' suppression (tests/lsan.supp) tells those
// from ours only by whole stacks, which the fast unwinder does not give
// through libwayland, so the Qt programs a test starts from here unwind
// fully at each allocation: cheap for a short run of one program, too slow
// for the test programs themselves. Does nothing outside the sanitizer run.
void unwindLeaksFullyInChildren();

// Gives the focus to the window whose app_id is `appId`, waiting up to the
// limit for it to appear. False when it never did.
[[nodiscard]] bool focusWindow(std::string_view appId, std::chrono::milliseconds limit);

// A keyboard on the seat that types nothing: what a desktop with a keyboard
// plugged in has. Without one, the seat of with-sway has no keyboard at all
// until the first virtual keyboard, and each client must first ask for one.
// Stays while this lives (and its connection too).
class DeskKeyboard {
public:
    // False from made() when the compositor has no virtual keyboards.
    explicit DeskKeyboard(std::shared_ptr<WaylandConnection> connection);
    ~DeskKeyboard();
    DeskKeyboard(const DeskKeyboard&) = delete;
    DeskKeyboard& operator=(const DeskKeyboard&) = delete;

    [[nodiscard]] bool made() const { return keyboard_ != nullptr; }

private:
    std::shared_ptr<WaylandConnection> connection_;
    void* manager_ = nullptr;
    void* seat_ = nullptr;
    void* keyboard_ = nullptr;
};

}  // namespace varelo::test
