// Which capture the host's services choose on Wayland, on real desktops from
// env/with-screencast: on sway, which lets us copy the screen ourselves, no
// screen cast; on KWin (VARELO_SCREENCAST_DESKTOP=kwin), which does not,
// the desktop portal's screen cast, asked for only through the permission
// service and then granted by the tests' portal back-end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "varelo/base/IoExecutor.h"
#include "varelo/ui/AsioReadableWatch.h"
#include "varelo/ui/HostServices.h"

namespace varelo {
namespace {

using namespace std::chrono_literals;

bool onKwin() {
    const char* kwin = std::getenv("VARELO_KWIN");
    return kwin != nullptr && std::string(kwin) == "1";
}

// Runs the loop until `done` holds, for 10 s at most.
template <typename Predicate>
bool runUntil(MainLoopExecutor& main, Predicate done) {
    const auto end = Clock::now() + 10s;
    std::function<void()> look = [&] {
        if (done() || Clock::now() > end) {
            main.quit();
        } else {
            main.postAfter(5ms, look);
        }
    };
    main.post(look);
    main.run();
    return done();
}

TEST(HostScreenCast, ChosenOnlyWhereTheCompositorCopiesNoScreen) {
    ASSERT_TRUE(std::getenv("VARELO_SCREENCAST")) << "run under tests/env/with-screencast";
    MainLoopExecutor main;
    HostServices services(main, AsioReadableWatch::maker(main.context()),
                          DesktopBackend{.server = DisplayServer::wayland});
    ASSERT_TRUE(services.wayland());
    const auto& missing = services.backend().missing;
    EXPECT_EQ(std::count(missing.begin(), missing.end(), WaylandAbility::capture), 0)
        << "the magnifier works on both";

    if (!onKwin()) {
        EXPECT_FALSE(services.screenCast()) << "sway's own screen copy is used";
        EXPECT_EQ(services.permissions().captureState(), PermissionState::granted);
        return;
    }
    ASSERT_TRUE(services.screenCast());
    PermissionService& permissions = services.permissions();
    main.post([&] { main.quit(); });
    main.run();  // the keychain's answer: no permission kept
    EXPECT_EQ(permissions.captureState(), PermissionState::notAsked);
    EXPECT_FALSE(permissions.screenCaptureAllowed());

    permissions.requestCapture();
    EXPECT_EQ(permissions.captureState(), PermissionState::asking);
    ASSERT_TRUE(
        runUntil(main, [&] { return permissions.captureState() != PermissionState::asking; }));
    EXPECT_EQ(permissions.captureState(), PermissionState::granted);
    EXPECT_TRUE(permissions.screenCaptureAllowed());
}

}  // namespace
}  // namespace varelo
