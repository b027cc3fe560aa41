#include "varelo/platform/X11PermissionService.h"

#include "varelo/platform/x11/X11Connection.h"

namespace varelo {

X11PermissionService::X11PermissionService(std::optional<std::string> displayName)
    : displayName_(displayName ? std::move(*displayName)
                               : X11Connection::displayFromEnvironment()) {}

X11PermissionService::~X11PermissionService() = default;

X11Connection* X11PermissionService::connection() {
    if (connection_ && connection_->broken()) {
        connection_.reset();
    }
    if (!connection_) {
        connection_ = X11Connection::open(displayName_);
        if (!connection_) {
            return nullptr;
        }
        // A server's extensions do not change while it runs.
        constexpr char name[] = "XTEST";
        const auto xtest =
            connection_->reply(xcb_query_extension_reply,
                               xcb_query_extension(connection_->get(), sizeof name - 1, name));
        hasXTest_ = xtest && xtest->present;
    }
    return connection_.get();
}

bool X11PermissionService::accessibilityTrusted() {
    X11Connection* connection = this->connection();
    if (connection == nullptr) {
        return false;
    }
    // One round trip, so that a server gone since the last call is noticed.
    const auto alive =
        connection->reply(xcb_get_input_focus_reply, xcb_get_input_focus(connection->get()));
    return alive && hasXTest_;
}

bool X11PermissionService::screenCaptureAllowed() {
    X11Connection* connection = this->connection();
    if (connection == nullptr) {
        return false;
    }
    const auto pixel = connection->reply(xcb_get_image_reply,
                                         xcb_get_image(connection->get(), XCB_IMAGE_FORMAT_Z_PIXMAP,
                                                       connection->root(), 0, 0, 1, 1, ~0u));
    return pixel != nullptr;
}

}  // namespace varelo
