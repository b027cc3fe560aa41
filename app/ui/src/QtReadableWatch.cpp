#include "varelo/ui/QtReadableWatch.h"

#include <utility>

namespace varelo {

QtReadableWatch::QtReadableWatch(int fd) : notifier_(fd, QSocketNotifier::Read) {
    notifier_.setEnabled(false);
    QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_, [this] {
        notifier_.setEnabled(false);
        if (auto ready = std::exchange(ready_, nullptr)) {
            ready();
        }
    });
}

void QtReadableWatch::wait(std::function<void()> ready) {
    ready_ = std::move(ready);
    notifier_.setEnabled(true);
}

void QtReadableWatch::cancel() {
    ready_ = nullptr;
    notifier_.setEnabled(false);
}

}  // namespace varelo
