#pragma once

// The overlay's windows where no window can be made: the console front end
// without an X display has nothing to paint on. The overlay's state
// (blanking, gestures, strokes) goes on as phones command it; nothing is
// drawn. Says so once, and tells the application model it cannot draw, so
// that phones hear so instead of a status that claims a blanked screen.

#include "varelo/overlay/OverlaySurface.h"

namespace varelo {

class NoOverlaySurfaces final : public OverlaySurfaceFactory {
public:
    std::unique_ptr<OverlaySurface> createSurface(const DisplayDescription& display,
                                                  const OverlayScene& scene) override;
    std::optional<NoDrawing> noDrawing() const override { return NoDrawing::noDisplay; }

private:
    bool reported_ = false;
};

}  // namespace varelo
