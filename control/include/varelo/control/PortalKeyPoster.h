#pragma once

// Posts key strokes through the desktop portal's RemoteDesktop session
// (PortalKeyboard), where the compositor offers no way to type keys (GNOME).
// Each key is sent as its X keysym, found on the user's layout by the
// compositor; the modifiers are pressed around it as Control, Alt and Shift
// (command and control are both Control), and released in reverse.
//
// Strokes posted while the desktop has not let Varelo press keys are
// dropped with a log line, never kept for later: the phone has been told by
// the permission state, and keys typed minutes late would surprise.
//
// Used from the main executor.

#include <cstdint>
#include <memory>
#include <vector>

#include "varelo/control/KeyPoster.h"
#include "varelo/platform/portal/PortalKeyboard.h"

namespace varelo {

class PortalKeyPoster final : public KeyPoster {
public:
    // One key going down or up.
    struct Press {
        std::uint32_t keysym = 0;
        bool down = false;
        bool operator==(const Press&) const = default;
    };

    explicit PortalKeyPoster(std::shared_ptr<PortalKeyboard> keyboard)
        : keyboard_(std::move(keyboard)) {}

    void postKeyStrokes(std::span<const KeyStroke> strokes) override;

    // The presses that type the stroke; empty for a key without a code.
    [[nodiscard]] static std::vector<Press> pressesFor(const KeyStroke& stroke);

private:
    std::shared_ptr<PortalKeyboard> keyboard_;
};

}  // namespace varelo
