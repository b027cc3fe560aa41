#include "varelo/ui/UnavailableDisplayCapture.h"

namespace varelo {

void UnavailableDisplayCapture::start(const CaptureRequest&, CaptureCallbacks, Started started) {
    main_.post([started = std::move(started)] {
        started(fail(std::string("no X display is reachable to capture")));
    });
}

}  // namespace varelo
