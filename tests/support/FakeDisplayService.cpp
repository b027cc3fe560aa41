/*
 * Plays the display service with a list the test sets, and tells the observer of changes through a
 * real ScreenChangeNotifier.
 */
#include "varelo/testing/FakeDisplayService.h"

namespace varelo {

FakeDisplayService::FakeDisplayService(Executor& executor, std::vector<DisplayDescription> displays)
    : displays_(std::move(displays)), notifier_(ScreenChangeNotifier::create(executor, {})) {}

std::vector<DisplayDescription> FakeDisplayService::displays() {
    std::lock_guard lock(mutex_);
    return displays_;
}

void FakeDisplayService::setObserver(std::weak_ptr<ScreenChangeObserver> observer) {
    notifier_->setObserver(std::move(observer));
}

void FakeDisplayService::setDisplays(std::vector<DisplayDescription> displays) {
    {
        std::lock_guard lock(mutex_);
        displays_ = std::move(displays);
    }
    // Signalled after the lock is released and the new list is in place, so an observer can call
    // displays() and get it.
    notifier_->signal();
}

}  // namespace varelo
