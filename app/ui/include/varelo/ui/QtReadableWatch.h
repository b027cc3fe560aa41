#pragma once

// A ReadableWatch on the Qt event loop, through a socket notifier that is
// enabled only while a wait is open. Needs a QCoreApplication; main thread
// only.

#include <QSocketNotifier>

#include "varelo/base/ReadableWatch.h"

namespace varelo {

class QtReadableWatch final : public ReadableWatch {
public:
    explicit QtReadableWatch(int fd);

    [[nodiscard]] static std::unique_ptr<ReadableWatch> make(int fd) {
        return std::make_unique<QtReadableWatch>(fd);
    }

    void wait(std::function<void()> ready) override;
    void cancel() override;

private:
    QSocketNotifier notifier_;
    std::function<void()> ready_;
};

}  // namespace varelo
