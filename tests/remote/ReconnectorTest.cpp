// Dialling a host again: each failed attempt waits longer, up to a few
// seconds, and a host that is back starts the waits over.

#include <gmock/gmock.h>

#include "Reconnector.h"
#include "varelo/base/ManualExecutor.h"

namespace varelo::remote {
namespace {

using namespace std::chrono_literals;

TEST(Reconnector, WaitsLongerAfterEachFailureUpToAFewSeconds) {
    ManualExecutor clock;
    int dials = 0;
    Reconnector reconnector(clock, [&] { ++dials; });

    // The delays of consecutive failures, each dial failing in turn.
    for (const Duration delay : {1s, 2s, 4s, 5s, 5s}) {
        EXPECT_EQ(reconnector.retry(), delay);
        const int before = dials;
        clock.advance(delay - 1ms);
        EXPECT_EQ(dials, before) << "dialled before its time";
        clock.advance(1ms);
        EXPECT_EQ(dials, before + 1);
    }

    reconnector.reconnected();
    EXPECT_EQ(reconnector.retry(), 1s);
    reconnector.cancel();
    clock.advance(1min);
    EXPECT_EQ(dials, 5);
}

TEST(Reconnector, GoingAwayCancelsTheDialItWaitsFor) {
    ManualExecutor clock;
    int dials = 0;
    {
        Reconnector reconnector(clock, [&] { ++dials; });
        (void)reconnector.retry();
    }
    clock.advance(1min);
    EXPECT_EQ(dials, 0);
}

}  // namespace
}  // namespace varelo::remote
