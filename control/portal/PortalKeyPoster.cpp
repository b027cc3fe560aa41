#include "varelo/control/PortalKeyPoster.h"

#include <X11/keysym.h>

#include <array>

#include "varelo/base/Log.h"
#include "varelo/control/XTestKeyPoster.h"

namespace varelo {
namespace {

constexpr Logger log{"slides"};

struct Modifier {
    KeyStroke::Modifiers members;
    std::uint32_t keysym;
};

// In the order they go down.
constexpr std::array<Modifier, 3> modifierKeys{{
    {KeyStroke::Modifiers{KeyStroke::Modifiers::command, KeyStroke::Modifiers::control},
     XK_Control_L},
    {KeyStroke::Modifiers::option, XK_Alt_L},
    {KeyStroke::Modifiers::shift, XK_Shift_L},
}};

}  // namespace

std::vector<PortalKeyPoster::Press> PortalKeyPoster::pressesFor(const KeyStroke& stroke) {
    const auto code = stroke.key.keyCode();
    const auto keysym = code ? XTestKeyPoster::keysymForKeyCode(*code) : std::nullopt;
    if (!keysym) {
        return {};
    }
    std::vector<std::uint32_t> held;
    for (const Modifier& modifier : modifierKeys) {
        if (!(stroke.modifiers & modifier.members).empty()) {
            held.push_back(modifier.keysym);
        }
    }
    std::vector<Press> presses;
    for (std::uint32_t modifier : held) {
        presses.push_back({modifier, true});
    }
    presses.push_back({*keysym, true});
    presses.push_back({*keysym, false});
    for (auto modifier = held.rbegin(); modifier != held.rend(); ++modifier) {
        presses.push_back({*modifier, false});
    }
    return presses;
}

void PortalKeyPoster::postKeyStrokes(std::span<const KeyStroke> strokes) {
    if (strokes.empty()) {
        return;
    }
    if (keyboard_->state() != PermissionState::granted) {
        log.info("{} key strokes dropped: the desktop has not let Varelo press keys",
                 strokes.size());
        return;
    }
    for (const KeyStroke& stroke : strokes) {
        for (const Press& press : pressesFor(stroke)) {
            if (!keyboard_->press(press.keysym, press.down)) {
                log.info("key strokes dropped: the desktop's key session has ended");
                return;
            }
        }
    }
}

}  // namespace varelo
