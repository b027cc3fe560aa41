#include "varelo/control/PollingPresentationMonitor.h"

#include <utility>

#include "ProblemLog.h"

namespace varelo {
namespace {

constexpr Logger log{"monitor"};

}  // namespace

std::shared_ptr<PollingPresentationMonitor> PollingPresentationMonitor::create(
    Environment environment) {
    auto monitor = std::make_shared<PollingPresentationMonitor>(Passkey(), environment);
    environment.bridges.setOnChanged([weak = std::weak_ptr(monitor)] {
        if (auto self = weak.lock()) {
            self->changed();
        }
    });
    return monitor;
}

PollingPresentationMonitor::PollingPresentationMonitor(Passkey, Environment environment)
    : env_(environment), problems_(std::make_unique<ProblemLog>(log)) {}

PollingPresentationMonitor::~PollingPresentationMonitor() {
    stop();
}

void PollingPresentationMonitor::start(TargetProvider target) {
    if (timer_) {
        return;
    }
    target_ = std::move(target);
    schedule(env_.main.now() + interval);
    poll();
}

void PollingPresentationMonitor::stop() {
    if (timer_) {
        timer_->cancel();
        timer_.reset();
    }
}

void PollingPresentationMonitor::pollSoon() {
    for (Duration delay : {firstSoonPoll, secondSoonPoll}) {
        env_.main.postAfter(delay, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->poll();
            }
        });
    }
}

void PollingPresentationMonitor::schedule(TimePoint due) {
    timer_ = env_.main.postAfter(due - env_.main.now(), [weak = weak_from_this(), due] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // Firings missed while the main thread was held up are dropped,
        // not made up for in a burst.
        TimePoint next = due + interval;
        if (next <= self->env_.main.now()) {
            next = self->env_.main.now() + interval;
        }
        // Armed before the poll, so that a stop() from the reading's
        // handler cancels the next firing.
        self->schedule(next);
        self->poll();
    });
}

void PollingPresentationMonitor::changed() {
    if (busy_) {
        readAgain_ = true;
        return;
    }
    poll();
}

void PollingPresentationMonitor::poll() {
    if (busy_ || !target_) {
        return;
    }
    const SlideDriver::Target target = target_();
    const std::shared_ptr<PresentationBridge> bridge = env_.bridges.bridgeFor(target);
    // Where no window can be seen, whether the application still runs is
    // the bridge's to find out.
    if (!bridge || (env_.windows.seesWindows() && env_.windows.isTerminated(*target.running))) {
        report(target.app, std::nullopt);
        return;
    }
    busy_ = true;
    bridge->read(*target.running,
                 [weak = weak_from_this(), app = target.app](
                     Result<PresentationBridge::Reading, PresentationBridge::Error> read) {
                     if (auto self = weak.lock()) {
                         self->completed(app, read);
                     }
                 });
}

void PollingPresentationMonitor::completed(
    PresentationApp app,
    const Result<PresentationBridge::Reading, PresentationBridge::Error>& read) {
    busy_ = false;
    if (read.ok()) {
        problems_->note(std::nullopt);
        report(app, readingFrom(read.value()));
    } else {
        problems_->note(fmt::format("{} read failed: {}", caseName(app),
                                    PresentationBridge::describe(read.error())));
        report(app, std::nullopt);
    }
    if (readAgain_) {
        readAgain_ = false;
        poll();
    }
}

void PollingPresentationMonitor::report(PresentationApp app,
                                        const std::optional<Reading>& reading) const {
    if (onReading_) {
        onReading_(app, reading);
    }
}

}  // namespace varelo
