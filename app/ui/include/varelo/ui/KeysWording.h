#pragma once

// What the menu's card and the welcome window's step say of the permission
// to press keys, and what their button does. Where nothing asks the user
// (X11's XTEST) the permission is there or unavailable, and the button
// looks again; where the desktop asks (its portal), the words follow the
// state and the button shows the desktop's dialog, except while it shows.

#include "varelo/platform/PermissionService.h"

namespace varelo::ui {

struct KeysWording {
    const char* title;  // the menu card's; the welcome step keeps its own
    const char* detail;
    const char* button;
    bool buttonEnabled;

    bool operator==(const KeysWording&) const = default;
};

enum class KeysPlace { menuCard, welcomeStep };

[[nodiscard]] KeysWording keysWording(PermissionState state, KeysPlace place);

}  // namespace varelo::ui
