#pragma once

// Key presses through the desktop portal's RemoteDesktop, for desktops whose
// compositor lets no program type keys (GNOME): a session with the keyboard
// alone, started once the user agreed in the desktop's dialog.
//
//   CreateSession → SelectDevices(keyboard, persist, restore token) → Start
//   → NotifyKeyboardKeysym per key, while the session lasts
//
// The dialog is shown only when the user asks (request(), from the welcome
// window and the menu), or at start-up when the user turned keys on before
// (resume()): never because a phone sent a command.
//
// Where the portal's RemoteDesktop is version 2 or later, the session asks
// to persist and the Start answer's restore token is kept in the keychain
// (on the keychain queue), and sent at the next start so that no dialog
// shows. A token the desktop no longer takes (Start refused or failed while
// one was sent) is forgotten, and the user asked once without it. Version 1
// keeps nothing: the settings then remember that the user turned keys on,
// and the next start asks again.
//
// A session the desktop closes (its user stopped it, or the compositor went)
// is consent withdrawn: refused, nothing resumed at the next start.
//
// Used from the main executor, but state() is read from any thread.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "varelo/base/Executor.h"
#include "varelo/platform/Keychain.h"
#include "varelo/platform/PermissionService.h"
#include "varelo/platform/SettingsStore.h"
#include "varelo/platform/portal/DesktopPortal.h"
#include "varelo/platform/portal/KeychainRestoreTokens.h"
#include "varelo/platform/portal/PortalSession.h"

namespace varelo {

class PortalKeyboard : public std::enable_shared_from_this<PortalKeyboard> {
    struct Passkey {};

public:
    static constexpr std::string_view interface = "org.freedesktop.portal.RemoteDesktop";
    static constexpr std::string_view keychainService = KeychainRestoreTokens::service;
    static constexpr std::string_view keychainAccount = KeychainRestoreTokens::keysAccount;

    struct Services {
        std::shared_ptr<DesktopPortal> portal;
        std::shared_ptr<SettingsStore> settings;
        std::shared_ptr<Keychain> keychain;
        Executor& keychainQueue;
    };

    [[nodiscard]] static std::shared_ptr<PortalKeyboard> create(Services services);
    PortalKeyboard(Passkey, Services services);
    ~PortalKeyboard();
    PortalKeyboard(const PortalKeyboard&) = delete;
    PortalKeyboard& operator=(const PortalKeyboard&) = delete;

    // At start-up: starts a session again if the user turned keys on before.
    void resume();
    // The user asked for keys: shows the desktop's dialog, unless keys are
    // on or the dialog is showing.
    void request();

    [[nodiscard]] PermissionState state() const { return state_.load(); }
    // Called on the main executor after every change of state().
    void setOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }

    // Presses or releases the key of an X keysym; false, and nothing sent,
    // while no session is started. The portal handles each call on a thread
    // of its own, where two calls sent together may swap: each key is sent
    // once the one before was taken, and the rest wait here, in order.
    bool press(std::uint32_t keysym, bool down);

private:
    void ask(std::optional<std::string> token);
    void created(DesktopPortal::Answer answer);
    void selected(DesktopPortal::Answer answer);
    void started(DesktopPortal::Answer answer);
    void notGranted(PortalResponse response, std::string_view step);
    void withdrawn();
    void sendNextKey();
    void setState(PermissionState state);
    void rememberAllowed(bool allowed);
    void keepToken(const std::string& token);
    void forgetToken();
    [[nodiscard]] bool persists();

    Services services_;
    // Where the restore token is kept; null without a keychain.
    std::unique_ptr<KeychainRestoreTokens> tokens_;
    std::atomic<PermissionState> state_{PermissionState::notAsked};
    std::function<void()> onChanged_;
    std::shared_ptr<PortalSession> session_;
    // The stored restore token, until SelectDevices sends it; whether the
    // attempt under way sent one.
    std::optional<std::string> pendingToken_;
    bool sentToken_ = false;
    struct Key {
        std::uint32_t keysym;
        bool down;
    };
    std::deque<Key> keys_;  // waiting for the one in flight
    bool keyInFlight_ = false;
};

}  // namespace varelo
