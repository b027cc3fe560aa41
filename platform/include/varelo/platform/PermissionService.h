#pragma once

// Whether the desktop lets the host do what it needs: post key events to
// other applications, and capture the screen for the magnifier. Each answer
// comes at once and is cheap enough to ask for every second or so; a
// permission granted later is seen by the next call.
//
// On X11 nothing asks the user: a permission is there or not, so a request
// is the same query (X11PermissionService). Where the desktop asks the user
// in a dialog of its own (the XDG desktop portals), a permission may also
// not have been asked for yet, or have been refused, and a request shows
// that dialog; its answer is seen by a later call. Tests use
// FakePermissionService.

#include <functional>

namespace varelo {

// How a permission stands, for the words the menu and the welcome window
// show beside it.
enum class PermissionState {
    granted,
    // The desktop asks the user, and nobody has asked yet.
    notAsked,
    // The desktop's dialog is showing.
    asking,
    // The user said no, or took it back.
    refused,
    // The desktop offers no way to grant it.
    unavailable,
};

class PermissionService {
public:
    virtual ~PermissionService() = default;

    // The host may post key events and read other windows' titles.
    [[nodiscard]] virtual bool accessibilityTrusted() = 0;
    // The host may capture what the screen shows.
    [[nodiscard]] virtual bool screenCaptureAllowed() = 0;

    // How each permission stands. Where nothing asks the user, a permission
    // is granted or unavailable.
    [[nodiscard]] virtual PermissionState keysState() {
        return accessibilityTrusted() ? PermissionState::granted : PermissionState::unavailable;
    }
    [[nodiscard]] virtual PermissionState captureState() {
        return screenCaptureAllowed() ? PermissionState::granted : PermissionState::unavailable;
    }
    // Asks the user, in the desktop's own dialog, where the desktop has
    // one; returns at once. Nothing happens where nothing asks the user.
    virtual void requestKeys() {}
    virtual void requestCapture() {}
    // Called on the main executor when a permission changed by itself (a
    // dialog was answered, the desktop took a permission back), so that
    // the change is seen without waiting for the next look. Services whose
    // permissions change only where nothing tells them leave it uncalled.
    virtual void setOnChanged(std::function<void()> onChanged) { static_cast<void>(onChanged); }
};

}  // namespace varelo
