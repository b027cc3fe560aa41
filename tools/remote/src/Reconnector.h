#pragma once

// Dials a host again after the link to it was lost, waiting longer after
// each attempt that fails, so that a host that stays away costs next to
// nothing: 1, 2 and 4 seconds, then 5 seconds each time. The waits run on
// the executor given, so tests drive them on a manual clock.

#include <array>
#include <chrono>
#include <functional>

#include "varelo/base/Executor.h"

namespace varelo::remote {

class Reconnector {
public:
    static constexpr std::array<Duration, 4> delays{
        std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4),
        std::chrono::seconds(5)};

    Reconnector(Executor& timers, std::function<void()> dial);
    ~Reconnector();
    Reconnector(const Reconnector&) = delete;
    Reconnector& operator=(const Reconnector&) = delete;

    // The link is lost, or an attempt failed: dials after the next delay,
    // which it gives. A dial already waiting is replaced.
    Duration retry();
    // The host is back: the next loss starts from the first delay again.
    void reconnected();
    // Nothing more is dialled.
    void cancel();

private:
    Executor& timers_;
    std::function<void()> dial_;
    std::size_t failures_ = 0;
    TimerHandle timer_;
};

}  // namespace varelo::remote
