#include "varelo/control/PresentationBridges.h"

#include <utility>

namespace varelo {

void PresentationBridges::add(std::shared_ptr<PresentationBridge> bridge) {
    forward(*bridge);
    bridges_.push_back(std::move(bridge));
}

std::shared_ptr<PresentationBridge> PresentationBridges::bridgeFor(
    const SlideDriver::Target& target) const {
    if (!target.running) {
        return nullptr;
    }
    for (const auto& bridge : bridges_) {
        if (bridge->handles(*target.running)) {
            return bridge;
        }
    }
    return nullptr;
}

std::vector<RunningApplication> PresentationBridges::reachableApplications() {
    std::vector<RunningApplication> reached;
    for (const auto& bridge : bridges_) {
        if (auto application = bridge->reachableApplication()) {
            reached.push_back(std::move(*application));
        }
    }
    return reached;
}

void PresentationBridges::setOnChanged(std::function<void()> handler) {
    *onChanged_ = std::move(handler);
}

void PresentationBridges::forward(PresentationBridge& bridge) {
    // Weak: a bridge that outlives the set calls nothing.
    bridge.setOnChanged([weak = std::weak_ptr<std::function<void()>>(onChanged_)] {
        if (const auto handler = weak.lock(); handler && *handler) {
            // A copy: the handler may replace itself.
            const std::function<void()> call = *handler;
            call();
        }
    });
}

}  // namespace varelo
