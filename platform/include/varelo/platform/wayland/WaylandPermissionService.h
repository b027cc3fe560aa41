#pragma once

// Permissions on a Wayland desktop. Nothing asks the user: a compositor lets
// a client post keys when it offers a virtual keyboard
// (zwp_virtual_keyboard_manager_v1, wlroots) or fake input
// (org_kde_kwin_fake_input, KWin), and lets it copy the screen when it
// offers zwlr_screencopy_manager_v1. Each answer reads the connection's
// globals as they are now; once the connection is lost, both are false.

#include <memory>

#include "varelo/platform/PermissionService.h"
#include "varelo/platform/wayland/WaylandConnection.h"

namespace varelo {

class WaylandPermissionService final : public PermissionService {
public:
    explicit WaylandPermissionService(std::shared_ptr<WaylandConnection> connection)
        : connection_(std::move(connection)) {}

    bool accessibilityTrusted() override;
    bool screenCaptureAllowed() override;

private:
    std::shared_ptr<WaylandConnection> connection_;
};

}  // namespace varelo
