#pragma once

// The host's ways into presentation applications other than their keys:
// one bridge per kind of application that offers one (Impress over UNO,
// Okular and Zathura on the session bus). The slide driver sends commands
// through the target's bridge, and the presentation monitor reads it there.
//
// The set is filled once at start-up, before the driver and the monitor
// use it, and lives as long as they do. Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "varelo/control/PresentationBridge.h"
#include "varelo/control/SlideDriver.h"

namespace varelo {

class PresentationBridges {
public:
    // Adds a bridge; it is asked after those added before it.
    void add(std::shared_ptr<PresentationBridge> bridge);

    // The first bridge that handles the target's application; none when the
    // target has no running application or no bridge handles it.
    [[nodiscard]] std::shared_ptr<PresentationBridge> bridgeFor(
        const SlideDriver::Target& target) const;

    // What the bridges reach by themselves (reachableApplication()), in the
    // order the bridges were added.
    [[nodiscard]] std::vector<RunningApplication> reachableApplications();

    // Where every bridge reports that its application said something
    // changed, bridges added later included. One handler at a time: the
    // presentation monitor's.
    void setOnChanged(std::function<void()> handler);

private:
    void forward(PresentationBridge& bridge);

    std::vector<std::shared_ptr<PresentationBridge>> bridges_;
    // Shared with every bridge's handler, so that a later setOnChanged()
    // reaches the bridges already added.
    std::shared_ptr<std::function<void()>> onChanged_ = std::make_shared<std::function<void()>>();
};

}  // namespace varelo
