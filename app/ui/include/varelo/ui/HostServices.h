#pragma once

// Every service of this desktop that the application model runs with,
// whatever the front end: the settings file, the keyring (or the private
// file), the displays, permissions, key strokes and windows of the display
// server chosen (X11, or Wayland on one connection to the compositor), the
// XDG autostart entry, the presentation bridges, and the server and keychain
// threads.
//
// The front end adds what differs: its main executor, the overlay's
// surfaces and the magnifier's capture. Everything here must outlive the
// model built from environment().

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "varelo/app/AppModel.h"
#include "varelo/base/IoExecutor.h"
#include "varelo/base/ReadableWatch.h"
#include "varelo/control/KeyPoster.h"
#include "varelo/control/PresentationBridges.h"
#include "varelo/control/WindowSystem.h"
#include "varelo/overlay/DisplayCapture.h"
#include "varelo/overlay/OverlaySurface.h"
#include "varelo/overlay/ScreenCastConsent.h"
#include "varelo/platform/DisplayService.h"
#include "varelo/platform/FileSettingsStore.h"
#include "varelo/platform/PermissionService.h"
#include "varelo/platform/portal/PortalKeyboard.h"
#include "varelo/platform/wayland/WaylandConnection.h"
#include "varelo/ui/DesktopBackend.h"

namespace varelo {

class HostServices {
public:
    // The main executor must outlive the services; `watch` reads the Wayland
    // compositor's events on its loop. A port given (--port) is the
    // listener's port or nothing; without one the listener takes the port it
    // had last time, or any free one.
    HostServices(Executor& main, const ReadableWatchMaker& watch, DesktopBackend backend,
                 std::optional<std::uint16_t> port = std::nullopt);
    // A keychain call still stuck after keychainQuitPatience (a keyring that
    // does not answer, an unlock prompt nobody sees) would hold the quit for
    // as long as it lasts; nothing waits for its answer any more, and every
    // setting is written as it changes, so the process then ends at once.
    ~HostServices();
    HostServices(const HostServices&) = delete;
    HostServices& operator=(const HostServices&) = delete;

    // The model's collaborators, once: the keychain is handed over. The
    // overlay draws on `surfaces`, the magnifier captures with `capture`;
    // both must outlive the model.
    [[nodiscard]] AppModel::Environment environment(OverlaySurfaceFactory& surfaces,
                                                    DisplayCapture& capture,
                                                    AppModel::Localizer localize = {});

    // What the front end says once when secrets go to a private file.
    [[nodiscard]] const std::optional<std::string>& keychainNotice() const {
        return keychainNotice_;
    }
    [[nodiscard]] PermissionService& permissions() { return *permissions_; }
    // The display server in use (X11 when Wayland was chosen but its
    // compositor could not be reached after all).
    [[nodiscard]] const DesktopBackend& backend() const { return backend_; }
    // The connection to the compositor on Wayland; null on X11.
    [[nodiscard]] const std::shared_ptr<WaylandConnection>& wayland() const { return wayland_; }
    // The desktop's screen cast, where the magnifier captures through it: on
    // Wayland when the compositor copies no screen for us and the desktop
    // portal offers ScreenCast; null elsewhere.
    [[nodiscard]] const std::shared_ptr<ScreenCastConsent>& screenCast() const {
        return screenCast_;
    }

    // Closes every connection and withdraws the advertisement, on the
    // server's thread while nothing else runs there; call after the model
    // is gone.
    void closeServer(std::shared_ptr<RemoteServer> server);

    static constexpr Duration keychainQuitPatience = std::chrono::seconds(2);

    // For a port the user asked for: none when the listener can have it
    // now, else the line that tells the user why Varelo does not start.
    [[nodiscard]] static std::optional<std::string> portRefusal(std::uint16_t port);

private:
    void useX11();
    void useWayland(std::shared_ptr<WaylandConnection> connection);
    void useScreenCast();
    // Keys through the desktop portal's RemoteDesktop, where the session
    // bus has it; null otherwise.
    [[nodiscard]] std::shared_ptr<PortalKeyboard> portalKeyboard();
    // The desktop portal on the session bus, connected at the first need;
    // null where there is none.
    [[nodiscard]] std::shared_ptr<DesktopPortal> desktopPortal();

    Executor& main_;
    DesktopBackend backend_;
    const std::optional<std::uint16_t> port_;
    SerialExecutor serverQueue_{"varelo.server"};
    // Every keychain call: a keyring that does not answer holds up this
    // thread alone.
    SerialExecutor keychainQueue_{"varelo.keychain"};
    std::shared_ptr<FileSettingsStore> settings_;
    std::shared_ptr<Keychain> keychain_;
    std::optional<std::string> keychainNotice_;
    std::shared_ptr<WaylandConnection> wayland_;
    std::shared_ptr<DesktopPortal> portal_;
    bool portalProbed_ = false;
    std::shared_ptr<ScreenCastConsent> screenCast_;
    std::shared_ptr<DisplayService> displays_;
    std::shared_ptr<PermissionService> permissions_;
    std::shared_ptr<KeyPoster> poster_;
    std::unique_ptr<WindowSystem> windows_;
    // The ways into presentation applications besides their keys, shared
    // by the slide driver and the presentation monitor.
    PresentationBridges bridges_;
};

}  // namespace varelo
