#pragma once

// Displays held in memory, for the tests of components that read displays
// and react to screen changes.

#include <mutex>

#include "varelo/base/Executor.h"
#include "varelo/platform/DisplayService.h"
#include "varelo/platform/ScreenChangeNotifier.h"

namespace varelo {

class FakeDisplayService final : public DisplayService {
public:
    // Reports changes on the executor, with no settling delay. The executor
    // must outlive the service.
    explicit FakeDisplayService(Executor& executor, std::vector<DisplayDescription> displays = {});

    std::vector<DisplayDescription> displays() override;
    void setObserver(std::weak_ptr<ScreenChangeObserver> observer) override;

    // Replaces the displays and reports a screen change, as a monitor
    // plugged in or out would.
    void setDisplays(std::vector<DisplayDescription> displays);

private:
    std::mutex mutex_;
    std::vector<DisplayDescription> displays_;
    std::shared_ptr<ScreenChangeNotifier> notifier_;
};

}  // namespace varelo
