/*
 * Makes overlay surfaces for displays, all sharing one connection and one set of bound globals.
 * Construction binds the globals and waits for the outputs to describe themselves; creating a
 * surface then matches the display to an output, and yields null when drawing is impossible or no
 * output matches.
 */
#include "varelo/overlay/LayerShellOverlaySurfaceFactory.h"

#include "LayerShellGlobals.h"
#include "WaylandOutputs.h"
#include "varelo/base/Log.h"
#include "varelo/overlay/LayerShellOverlaySurface.h"

namespace varelo {
namespace {

const Logger overlayLog{"overlay"};

}  // namespace

LayerShellOverlaySurfaceFactory::LayerShellOverlaySurfaceFactory(
    std::shared_ptr<WaylandConnection> connection)
    : connection_(std::move(connection)),
      globals_(std::make_shared<LayerShellGlobals>(*connection_)),
      outputs_(WaylandOutputs::create(connection_)) {
    if (!globals_->complete()) {
        overlayLog.info("the compositor offers no layer shell: no overlay");
    }
    // Blocks until the compositor has answered, so that a surface asked for right away can already
    // find its output.
    connection_->roundtrip();  // the outputs' names and sizes
}

LayerShellOverlaySurfaceFactory::~LayerShellOverlaySurfaceFactory() = default;

std::optional<NoDrawing> LayerShellOverlaySurfaceFactory::noDrawing() const {
    if (connection_->lost()) {
        return NoDrawing::noDisplay;
    }
    if (!globals_->complete()) {
        return NoDrawing::notAllowed;
    }
    return std::nullopt;
}

std::unique_ptr<OverlaySurface> LayerShellOverlaySurfaceFactory::createSurface(
    const DisplayDescription& display, const OverlayScene& scene) {
    if (!canDraw()) {
        return nullptr;
    }
    auto output = outputs_->find(display);
    if (!output) {
        overlayLog.info("no output shows display {} ({}): no overlay", display.id,
                        display.connector);
        return nullptr;
    }
    const DisplayBounds bounds = output->logicalBounds();
    // An output that has told no usable size falls back on the display's own bounds; the
    // compositor's configure may still replace either.
    const Size expected = bounds.width > 0 && bounds.height > 0
                              ? Size{double(bounds.width), double(bounds.height)}
                              : Size{double(display.bounds.width), double(display.bounds.height)};
    return std::make_unique<LayerShellOverlaySurface>(connection_, globals_, std::move(output),
                                                      expected, scene);
}

}  // namespace varelo
