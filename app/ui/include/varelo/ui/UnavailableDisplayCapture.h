#pragma once

// The magnifier's screen capture where none can run: the console front end
// without an X display has no screen to capture. Permission is what the desktop says; every
// capture fails to start, with the reason.

#include "varelo/base/Executor.h"
#include "varelo/overlay/DisplayCapture.h"
#include "varelo/platform/PermissionService.h"

namespace varelo {

class UnavailableDisplayCapture final : public DisplayCapture {
public:
    // Both must outlive the capture.
    UnavailableDisplayCapture(Executor& main, PermissionService& permissions)
        : main_(main), permissions_(permissions) {}

    bool permitted() override { return permissions_.screenCaptureAllowed(); }
    void requestPermission() override {}
    void start(const CaptureRequest& request, CaptureCallbacks callbacks, Started started) override;

private:
    Executor& main_;
    PermissionService& permissions_;
};

}  // namespace varelo
