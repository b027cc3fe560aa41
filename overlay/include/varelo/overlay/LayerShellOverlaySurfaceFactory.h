#pragma once

// Makes the overlay's layer-shell surfaces (LayerShellOverlaySurface) on
// the host's Wayland connection, each on the output that shows the display
// it is given: the output whose connector name is the display's connector
// (see WaylandOutputs for the fallbacks). It binds the outputs itself and
// follows them as they are plugged in and out.
//
// It draws where the compositor offers the layer shell (wlroots compositors
// such as sway; not GNOME's). Main executor only; the connection outlives
// nothing it makes, as each holds it.

#include <memory>

#include "varelo/overlay/OverlaySurface.h"

namespace varelo {

class WaylandConnection;
class WaylandOutputs;
struct LayerShellGlobals;

class LayerShellOverlaySurfaceFactory final : public OverlaySurfaceFactory {
public:
    // Binds the globals and makes one round trip to learn the outputs'
    // names: at start-up.
    explicit LayerShellOverlaySurfaceFactory(std::shared_ptr<WaylandConnection> connection);
    ~LayerShellOverlaySurfaceFactory() override;
    LayerShellOverlaySurfaceFactory(const LayerShellOverlaySurfaceFactory&) = delete;
    LayerShellOverlaySurfaceFactory& operator=(const LayerShellOverlaySurfaceFactory&) = delete;

    // None when the compositor cannot make one, or no output shows the
    // display.
    std::unique_ptr<OverlaySurface> createSurface(const DisplayDescription& display,
                                                  const OverlayScene& scene) override;
    std::optional<NoDrawing> noDrawing() const override;

private:
    std::shared_ptr<WaylandConnection> connection_;
    std::shared_ptr<const LayerShellGlobals> globals_;
    std::shared_ptr<WaylandOutputs> outputs_;
};

}  // namespace varelo
