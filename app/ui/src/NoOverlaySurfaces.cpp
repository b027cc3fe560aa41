#include "varelo/ui/NoOverlaySurfaces.h"

#include <utility>

#include "varelo/base/Log.h"

namespace varelo {
namespace {

constexpr Logger log{"overlay"};

}  // namespace

std::unique_ptr<OverlaySurface> NoOverlaySurfaces::createSurface(const DisplayDescription&,
                                                                 const OverlayScene&) {
    if (!std::exchange(reported_, true)) {
        log.info("no X display is reachable: pointer, drawings and blanking are not shown");
    }
    return nullptr;
}

}  // namespace varelo
