#include "Reconnector.h"

#include <algorithm>

namespace varelo::remote {

Reconnector::Reconnector(Executor& timers, std::function<void()> dial)
    : timers_(timers), dial_(std::move(dial)) {}

Reconnector::~Reconnector() {
    cancel();
}

Duration Reconnector::retry() {
    const Duration delay = delays[std::min(failures_, delays.size() - 1)];
    ++failures_;
    timer_.cancel();
    timer_ = timers_.postAfter(delay, dial_);
    return delay;
}

void Reconnector::reconnected() {
    failures_ = 0;
}

void Reconnector::cancel() {
    timer_.cancel();
}

}  // namespace varelo::remote
