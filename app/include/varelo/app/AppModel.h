#pragma once

// The one application object: it owns every component (pairing store,
// remote server, slide driver, presentation monitor, overlay), keeps what
// the front ends show, holds the user's settings, the display list and the
// permission state, handles every report of the server and every command
// of a phone, and keeps the phones informed with welcome, status and
// notice messages.
//
// The program entry creates it once, from an Environment of collaborators
// (tests give fakes), and keeps it for the life of the process. Everything
// here runs on the main executor: the server reports there, the monitor
// reads there, screen changes and the permission poll arrive there.
//
// Published fields tell each AppModelObserver when they are assigned.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "varelo/app/AppModelObserver.h"
#include "varelo/app/DisplayMap.h"
#include "varelo/app/LibreOfficeSwitch.h"
#include "varelo/app/PairingPrompter.h"
#include "varelo/app/PermissionWatch.h"
#include "varelo/app/PhoneCommands.h"
#include "varelo/base/Executor.h"
#include "varelo/control/PresentationMonitor.h"
#include "varelo/control/SlideDriver.h"
#include "varelo/link/PairingStore.h"
#include "varelo/link/RemoteServer.h"
#include "varelo/link/RemoteServerDelegate.h"
#include "varelo/overlay/OverlayController.h"
#include "varelo/platform/DisplayService.h"
#include "varelo/platform/Keychain.h"
#include "varelo/platform/LocalAddresses.h"
#include "varelo/platform/LoginItem.h"
#include "varelo/platform/PermissionService.h"
#include "varelo/platform/SettingsStore.h"
#include "varelo/protocol/HostInfo.h"
#include "varelo/protocol/PresentationStatus.h"
#include "varelo/protocol/ServerMessage.h"

namespace varelo {

class AppModel final : public RemoteServerDelegate,
                       public ScreenChangeObserver,
                       public std::enable_shared_from_this<AppModel> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // Builds the server once the host's identity and name are known.
    using ServerFactory =
        std::function<std::shared_ptr<RemoteServer>(std::string hostID, std::string hostName)>;
    // Builds the overlay for the presentation display.
    using OverlayFactory = std::function<std::shared_ptr<OverlayController>(std::uint32_t display)>;
    // Sends one message to one phone.
    using PeerSender = std::function<void(const RemotePeer& peer, const ServerMessage& message)>;
    // The translation of an English text (the key) into the user's language.
    using Localizer = DisplayMap::Localizer;
    // This computer's addresses on its networks, without the loopback.
    using AddressLister = std::function<std::vector<std::string>()>;

    struct Environment {
        Executor& main;
        std::shared_ptr<SettingsStore> settings;
        std::shared_ptr<Keychain> keychain;
        // Where every keychain call runs, never the main thread: in the host
        // a thread of its own.
        Executor& keychainQueue;
        std::shared_ptr<DisplayService> displays;
        std::shared_ptr<PermissionService> permissions;
        std::shared_ptr<LoginItem> loginItem;
        // The LibreOffice profile the "read slides" switch edits; none: the
        // switch keeps the choice only.
        std::shared_ptr<LibreOfficeProfile> libreOffice;
        // The name people know this computer by; none: "Computer".
        std::optional<std::string> computerName;
        std::string appVersion;
        std::shared_ptr<SlideDriver> driver;
        std::shared_ptr<PresentationMonitor> monitor;
        OverlayFactory makeOverlay;
        ServerFactory makeServer;
        PeerSender sendToPeer = [](const RemotePeer& peer, const ServerMessage& message) {
            peer.send(message);
        };
        Localizer localize = [](std::string_view english) { return std::string(english); };
        AddressLister localAddresses = &::varelo::localAddresses;
    };

    // The listener could not have its port again and took another.
    struct PortMove {
        std::uint16_t wanted = 0;
        std::uint16_t port = 0;
        bool operator==(const PortMove&) const = default;
    };

    static constexpr Duration permissionPollInterval = PermissionWatch::pollInterval;
    static constexpr std::string_view platform = "linux";

    // Runs the start-up: settings, displays, overlay, server (started),
    // screen changes, the first launch's login item and welcome, and the
    // permission poll. The executor must outlive the model.
    [[nodiscard]] static std::shared_ptr<AppModel> create(Environment environment);
    AppModel(Passkey, Environment environment);
    ~AppModel() override;
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // Observers and the pairing question's front end, held weakly.
    void addObserver(std::weak_ptr<AppModelObserver> observer);
    void setPairingPromptView(std::weak_ptr<PairingPromptView> view);

    // ---- Published fields ----
    [[nodiscard]] const RemoteServer::State& serverState() const { return serverState_; }
    [[nodiscard]] const std::vector<std::shared_ptr<RemotePeer>>& connectedPeers() const {
        return connectedPeers_;
    }
    [[nodiscard]] const std::vector<PairingStore::Peer>& pairedDevices() const {
        return pairedDevices_;
    }
    [[nodiscard]] bool isTrusted() const { return permissionWatch_->isTrusted(); }
    [[nodiscard]] bool canRecordScreen() const { return permissionWatch_->canRecordScreen(); }
    // How the permission to press keys stands, for the words beside it.
    [[nodiscard]] PermissionState keysState() const { return permissionWatch_->keysState(); }
    [[nodiscard]] const std::vector<DisplayInfo>& displays() const { return displays_; }
    // The connector a display of displays() is on; empty when unknown.
    [[nodiscard]] std::string displayConnector(std::uint32_t display) const;
    [[nodiscard]] const PresentationStatus& status() const { return status_; }
    [[nodiscard]] std::uint32_t presentationDisplay() const { return presentationDisplay_; }
    [[nodiscard]] bool launchAtLogin() const { return launchAtLogin_; }
    [[nodiscard]] bool allowPairing() const { return allowPairing_; }
    // Whether the user lets LibreOffice offer Varelo its pipe, and what the
    // menu says about it.
    [[nodiscard]] bool readLibreOffice() const { return libreOffice_->on(); }
    [[nodiscard]] LibreOfficeSwitch::Note libreOfficeNote() const { return libreOffice_->note(); }
    // Since the listener moved, if it did in this run; told with serverState.
    [[nodiscard]] const std::optional<PortMove>& portMove() const { return portMove_; }

    // Settings: each assignment is saved and acted on, even to the same value.
    void setPresentationDisplay(std::uint32_t display);
    void setAllowPairing(bool allow);
    void setLaunchAtLogin(bool launch);
    void setReadLibreOffice(bool read);

    // ---- Components ----
    [[nodiscard]] const std::shared_ptr<PairingStore>& store() const { return store_; }
    [[nodiscard]] const std::shared_ptr<RemoteServer>& server() const { return server_; }
    [[nodiscard]] const std::shared_ptr<OverlayController>& overlay() const { return overlay_; }
    [[nodiscard]] const std::shared_ptr<PairingPrompt>& pairingPrompt() const {
        return prompter_->current();
    }
    [[nodiscard]] const std::string& hostName() const { return hostName_; }

    // ---- Permissions ----
    // What the permission buttons do: ask again, and poll until granted.
    void requestAccessibility();
    void requestScreenRecording();
    // Whether the permission poll is scheduled.
    [[nodiscard]] bool pollingPermissions() const { return permissionWatch_->polling(); }

    // ---- Derived values ----
    [[nodiscard]] std::vector<HostPermission> missingPermissions() const;
    // What a phone's slide command is told while keys may not be sent.
    [[nodiscard]] std::string_view keysNeededNotice() const;
    [[nodiscard]] HostInfo hostInfo() const;
    // The menu's status line.
    [[nodiscard]] std::string statusText() const;
    // What a phone can type to connect while DNS-SD cannot tell it
    // ("192.168.1.20:40123", "[2001:db8::5]:40123"): the listener works but
    // is not advertised. Empty otherwise. Read afresh at every call, as
    // networks come and go.
    [[nodiscard]] std::vector<std::string> addressesToType() const;

    // ---- Displays ----
    [[nodiscard]] std::vector<DisplayInfo> currentDisplays() const;
    [[nodiscard]] std::uint32_t defaultPresentationDisplay() const;
    // Where what only the presenter should see goes (the pairing question):
    // a display other than the presentation display whenever there is one.
    [[nodiscard]] std::optional<DisplayDescription> presenterDisplay() const;

    // ---- Publishing ----
    void broadcastHostInfo();
    void broadcastNotice(std::string_view words);
    // Brings blank and the phone's app choice up to date and sends the
    // status to every phone, changed or not.
    void pushStatus();
    // Where the monitor's readings go.
    void handleReading(PresentationApp app,
                       const std::optional<PresentationMonitor::Reading>& reading);

    // Forgets a paired phone (its secret, then its list entry) and closes
    // its connections. Returns at once: the keychain is asked on its own
    // thread, and the list shown follows when it has answered.
    void removePairedDevice(const std::string& deviceID);
    // Reads the list of paired phones again and shows it.
    void refreshPairedDevices();

    // ---- RemoteServerDelegate ----
    void serverStateChanged(const RemoteServer::State& state) override;
    void listenerMoved(std::uint16_t wanted, std::uint16_t port) override;
    void pairingRequested(const std::shared_ptr<PairingRequest>& request) override;
    void pairingCancelled(const std::shared_ptr<PairingRequest>& request) override;
    void paired(const std::string& deviceID, const std::string& deviceName) override;
    void peerConnected(const std::shared_ptr<RemotePeer>& peer) override;
    void peerDisconnected(const std::shared_ptr<RemotePeer>& peer) override;
    void received(const ClientMessage& message, const std::shared_ptr<RemotePeer>& peer) override;

    // ---- ScreenChangeObserver ----
    void screensChanged() override;

private:
    void startUp();
    void applyLoginItem();
    void permissionsChanged();
    void magnifierNeedsPermission();

    void selectDisplay(std::uint32_t display);
    void takeDisplays(const std::vector<DisplayDescription>& descriptions);
    void sendToAll(const ServerMessage& message);
    void notice(const RemotePeer& peer, std::string_view text);
    void publish(ModelChange change);
    [[nodiscard]] std::string text(std::string_view english) const { return localize_(english); }

    // Collaborators, declared before the components that use them, so that
    // they go last.
    Executor& main_;
    const std::shared_ptr<SettingsStore> settings_;
    const std::shared_ptr<Keychain> keychain_;
    const std::shared_ptr<LoginItem> loginItem_;
    const std::string appVersion_;
    const PeerSender sendToPeer_;
    const Localizer localize_;
    const AddressLister localAddresses_;
    const DisplayMap displayMap_;
    const std::shared_ptr<PermissionWatch> permissionWatch_;
    const std::shared_ptr<LibreOfficeSwitch> libreOffice_;
    OverlayFactory makeOverlay_;
    ServerFactory makeServer_;

    // Published.
    RemoteServer::State serverState_;
    std::vector<std::shared_ptr<RemotePeer>> connectedPeers_;
    std::vector<PairingStore::Peer> pairedDevices_;
    std::vector<DisplayInfo> displays_;
    // Not part of what phones are told: the menu's small print.
    std::map<std::uint32_t, std::string> displayConnectors_;
    PresentationStatus status_;
    std::uint32_t presentationDisplay_ = 0;
    bool launchAtLogin_;
    bool allowPairing_ = true;
    std::optional<PortMove> portMove_;

    // Components.
    std::shared_ptr<PairingStore> store_;
    std::shared_ptr<SlideDriver> driver_;
    std::shared_ptr<PresentationMonitor> monitor_;
    std::shared_ptr<OverlayController> overlay_;
    std::shared_ptr<RemoteServer> server_;
    std::shared_ptr<PairingPrompter> prompter_;
    std::unique_ptr<PhoneCommands> commands_;

    std::string hostName_;
    bool lastAutomationDenied_ = false;
    std::vector<std::weak_ptr<AppModelObserver>> observers_;
};

}  // namespace varelo
