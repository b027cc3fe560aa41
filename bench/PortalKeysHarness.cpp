// From a slide command's key stroke to the desktop's side of the portal:
// our PortalKeyPoster through the real xdg-desktop-portal to the tests' own
// back-end (tests/portal/portal-test-backend), which stands where GNOME's
// compositor would take the key. Run under tests/env/with-portal:
//
//   tests/env/with-portal build/.../bench/portal_keys_harness [ROUNDS]
//
// with VARELO_PORTAL_BACKEND naming build/.../tests/portal-test-backend.
//
// Each round (200 unless given) posts a bare Right and times, from the post,
// the back-end's first record of the press and of the release (the whole
// stroke), asking the back-end over the bus without pause. Keys of a
// stroke go one after the other, each once the portal took the one before
// (it handles every call on a thread of its own, where two could swap), so
// the release costs about one more round trip through the portal.
// Prints the median, the 90th percentile and the maximum in milliseconds.

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "varelo/base/ManualExecutor.h"
#include "varelo/control/PortalKeyPoster.h"
#include "varelo/testing/MemoryKeychain.h"
#include "varelo/testing/MemorySettingsStore.h"

namespace varelo {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::size_t keysRecorded(sdbus::IProxy& backend) {
    std::vector<sdbus::Struct<std::int32_t, std::uint32_t>> keys;
    backend.callMethod("Keys").onInterface("io.varelo.test.Backend").storeResultsTo(keys);
    return keys.size();
}

void print(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) {
        return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))];
    };
    std::printf("%-28s median %.3f ms, p90 %.3f ms, max %.3f ms (%zu rounds)\n", what, at(0.5),
                at(0.9), ms.back(), ms.size());
}

int run(int rounds) {
    ManualExecutor main;
    ManualExecutor keychainQueue;
    auto portal = DesktopPortal::connect(main);
    if (!portal) {
        std::fprintf(stderr, "no desktop portal: run under tests/env/with-portal\n");
        return 1;
    }
    auto keyboard = PortalKeyboard::create({*portal, std::make_shared<MemorySettingsStore>(),
                                            std::make_shared<MemoryKeychain>(), keychainQueue});
    keyboard->request();
    const auto deadline = SteadyClock::now() + std::chrono::seconds(5);
    while (keyboard->state() != PermissionState::granted && SteadyClock::now() < deadline) {
        static_cast<void>(main.runPending());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (keyboard->state() != PermissionState::granted) {
        std::fprintf(stderr, "the portal did not start the session\n");
        return 1;
    }
    auto connection = sdbus::createSessionBusConnection();
    auto backend = sdbus::createProxy(*connection, "org.freedesktop.impl.portal.desktop.varelotest",
                                      "/io/varelo/test");
    PortalKeyPoster poster(keyboard);
    const std::vector<KeyStroke> right{KeyStroke(KeyStroke::Key::right)};
    std::vector<double> press;
    std::vector<double> stroke;
    for (int round = 0; round < rounds; ++round) {
        const std::size_t before = keysRecorded(*backend);
        const auto posted = SteadyClock::now();
        poster.postKeyStrokes(right);
        std::optional<double> pressed;
        while (true) {
            static_cast<void>(main.runPending());
            const std::size_t now = keysRecorded(*backend);
            const double ms =
                std::chrono::duration<double, std::milli>(SteadyClock::now() - posted).count();
            if (!pressed && now >= before + 1) {
                pressed = ms;
            }
            if (now >= before + 2) {
                press.push_back(*pressed);
                stroke.push_back(ms);
                break;
            }
            if (ms > 5000) {
                std::fprintf(stderr, "round %d: the stroke did not arrive\n", round);
                return 1;
            }
        }
    }
    print("post to press received:", press);
    print("post to release received:", stroke);
    return 0;
}

}  // namespace
}  // namespace varelo

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    return varelo::run(rounds);
}
