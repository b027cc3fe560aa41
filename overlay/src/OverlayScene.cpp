#include "varelo/overlay/OverlayScene.h"

#include <algorithm>

namespace varelo::painted {

// Glows and shadows are blurs that fade out within twice their radius; one
// more point covers antialiasing.

Rect full(const OverlayScene& scene) {
    return {0, 0, scene.root.width, scene.root.height};
}

Rect dot(const OverlayScene::Dot& dot) {
    const double reach = dot.geometry.radius + 2 * dot.geometry.shadowRadius + 1;
    return Rect::around(dot.centre, reach, reach);
}

Rect trail(const OverlayScene::Trail& trail) {
    if (trail.path.empty()) {
        return {};
    }
    BoundsBuilder bounds;
    for (Point p : trail.path) {
        bounds.add(p);
    }
    return bounds.bounds().inflated(trail.style.lineWidth / 2 + 2 * trail.style.shadowRadius + 1);
}

Rect spotlightHole(const OverlayScene::Spotlight& spotlight) {
    // The dimming's rim, or the two rings drawn without a compositor (and
    // the few pixels they are overdrawn by), whichever reaches further.
    const double radius = spotlight.geometry.holeRadius;
    const double reach =
        std::max(pointer::spotlightRim * radius, radius + 2 * pointer::spotlightEdgeBand + 2) + 1;
    return Rect::around(spotlight.centre, reach, reach);
}

Rect lens(const OverlayScene::Lens& lens) {
    const double reach = lens.diameter / 2 + 2 * pointer::lensShadowRadius + 1;
    return Rect::around(lens.centre, reach, reach);
}

}  // namespace varelo::painted
