#pragma once

// Posts key strokes on KDE Plasma's Wayland desktop through KWin's fake
// input (org_kde_kwin_fake_input, version 4 for keys), as if typed on the
// keyboard: KWin grants it only to programs whose desktop entry lists the
// interface in X-KDE-Wayland-Interfaces, as Varelo's does.
//
// Fake input carries evdev key codes, which KWin reads under the user's
// current layout. Each stroke's key is found in the keymap KWin hands its
// clients' keyboards, on the layout in use (Plasma keeps the layout in its
// own settings, not in the environment), with Shift where the keysym sits
// on the shifted level; until that keymap has come, or without a seat, in
// the keymap of the environment's XKB_DEFAULT_* names. The modifiers are
// pressed as their own keys around it, as XTestKeyPoster does: command and
// control both Control, option Alt, shift Shift. A key the keymap lacks is
// skipped, and said once in the log.
//
// Works on the shared WaylandConnection; used from the main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "varelo/control/KeyPoster.h"
#include "varelo/control/XkbKeyLookup.h"

struct org_kde_kwin_fake_input;
struct wl_seat;
struct wl_keyboard;

namespace varelo {

class WaylandConnection;

class FakeInputKeyPoster final : public KeyPoster {
public:
    // Binds fake input, introduces Varelo to KWin and asks for the keymap.
    explicit FakeInputKeyPoster(std::shared_ptr<WaylandConnection> connection);
    ~FakeInputKeyPoster() override;
    FakeInputKeyPoster(const FakeInputKeyPoster&) = delete;
    FakeInputKeyPoster& operator=(const FakeInputKeyPoster&) = delete;

    void postKeyStrokes(std::span<const KeyStroke> strokes) override;

    // Whether KWin granted fake input and the connection still stands: what
    // the permission service reports.
    [[nodiscard]] bool available() const;

private:
    struct KeyboardEvents;

    void takeKeymap(int fd, std::uint32_t size);
    void takeLayout(std::uint32_t layout);
    void post(const KeyStroke& stroke);
    void press(std::uint32_t evdevCode, bool down);
    // The key of the keysym, said once in the log when there is none.
    std::optional<XkbKey> keyFor(std::uint32_t keysym, const KeyStroke& stroke);

    std::shared_ptr<WaylandConnection> connection_;
    org_kde_kwin_fake_input* fakeInput_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    std::string keymapText_;  // the compositor's, once it came
    std::uint32_t layout_ = 0;
    std::optional<XkbKeyLookup> keys_;
    std::unordered_set<std::uint32_t> reportedMissing_;
    bool reportedUnavailable_ = false;
};

}  // namespace varelo
