/*
 * Chooses the title, detail and button for the card or welcome step about typing keys, from the
 * permission's state. The texts are returned untranslated; the caller translates them.
 */
#include "varelo/ui/KeysWording.h"

#include "varelo/ui/UiTexts.h"

namespace varelo::ui {

KeysWording keysWording(PermissionState state, KeysPlace place) {
    switch (state) {
        case PermissionState::notAsked:
            return {texts::keysNotAskedTitle, texts::keysNotAskedDetail, texts::keysAllowButton,
                    true};
        case PermissionState::asking:
            return {texts::keysAskingTitle, texts::keysAskingDetail, texts::keysAllowButton, false};
        case PermissionState::refused:
            return {texts::keysRefusedTitle, texts::keysRefusedDetail, texts::keysAllowButton,
                    true};
        // These two states have no words of their own and take the general ones, which differ by
        // place. The button is disabled only while asking.
        case PermissionState::granted:
        case PermissionState::unavailable:
            break;
    }
    if (place == KeysPlace::welcomeStep) {
        return {texts::stepAccessibility, texts::stepAccessibilityDetail,
                texts::stepAccessibilityButton, true};
    }
    return {texts::accessibilityTitle, texts::accessibilityDetail, texts::accessibilityButton,
            true};
}

}  // namespace varelo::ui
