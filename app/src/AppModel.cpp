#include "varelo/app/AppModel.h"

#include <algorithm>
#include <utility>

#include "varelo/app/AppTexts.h"
#include "varelo/base/Log.h"
#include "varelo/link/HostAddress.h"
#include "varelo/platform/SettingsKeys.h"

namespace varelo {
namespace {

constexpr Logger log{"commands"};

}  // namespace

// ---- Start-up ----

std::shared_ptr<AppModel> AppModel::create(Environment environment) {
    auto model = std::make_shared<AppModel>(Passkey{}, std::move(environment));
    model->startUp();
    return model;
}

// The fields' first values; nothing is saved or sent for them.
AppModel::AppModel(Passkey, Environment environment)
    : main_(environment.main),
      settings_(std::move(environment.settings)),
      keychain_(std::move(environment.keychain)),
      loginItem_(std::move(environment.loginItem)),
      appVersion_(std::move(environment.appVersion)),
      sendToPeer_(std::move(environment.sendToPeer)),
      localize_(std::move(environment.localize)),
      localAddresses_(std::move(environment.localAddresses)),
      displayMap_(std::move(environment.displays), localize_),
      permissionWatch_(PermissionWatch::create(main_, std::move(environment.permissions))),
      libreOffice_(LibreOfficeSwitch::create(main_, settings_, std::move(environment.libreOffice))),
      makeOverlay_(std::move(environment.makeOverlay)),
      makeServer_(std::move(environment.makeServer)),
      launchAtLogin_(loginItem_->enabled()),
      store_(PairingStore::create(settings_, keychain_, environment.keychainQueue,
                                  std::string(PairingStore::defaultService),
                                  PairingStore::defaultsKeyFor(PairingStore::defaultService))),
      driver_(std::move(environment.driver)),
      monitor_(std::move(environment.monitor)),
      prompter_(PairingPrompter::create(main_)),
      hostName_(environment.computerName.value_or(std::string(texts::fallbackComputerName))) {}

AppModel::~AppModel() = default;

void AppModel::startUp() {
    settings_->registerDefault(settings::allowPairing, true);
    allowPairing_ = settings_->boolean(settings::allowPairing);

    // A stored display that is gone, or a stored value that names none,
    // gives way to the default; the stored value stays until replaced.
    const auto descriptions = displayMap_.descriptions();
    const auto stored = settings_->unsigned32(settings::presentationDisplay);
    presentationDisplay_ = stored && DisplayMap::contains(descriptions, *stored)
                               ? *stored
                               : ::varelo::defaultPresentationDisplay(descriptions);

    overlay_ = makeOverlay_(presentationDisplay_);
    // The commands go with the model: their actions reach it directly.
    commands_ = std::make_unique<PhoneCommands>(
        overlay_, driver_, monitor_,
        PhoneCommands::Actions{
            .trusted = [this] { return isTrusted(); },
            .keysNeeded = [this] { return keysNeededNotice(); },
            .notice = [this](const RemotePeer& peer,
                             std::string_view english) { notice(peer, english); },
            .pushStatus = [this] { pushStatus(); },
            .selectDisplay = [this](std::uint32_t display) { selectDisplay(display); },
        });

    const std::string hostID = PairingStore::hostIdentity(*settings_, settings::hostID);
    server_ = makeServer_(hostID, hostName_);
    server_->setPairingStore(store_);
    // The stored setting, read at every pairing hello: a change applies to
    // the next phone at once.
    server_->setAllowsPairing(
        [settings = settings_] { return settings->boolean(settings::allowPairing); });
    server_->setDelegate(weak_from_this());
    server_->start();

    pairedDevices_ = store_->peers();
    takeDisplays(displayMap_.descriptions());

    overlay_->magnifier().onPermissionNeeded = [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->magnifierNeedsPermission();
        }
    };
    monitor_->setOnReading(
        [weak = weak_from_this()](PresentationApp app,
                                  const std::optional<PresentationMonitor::Reading>& reading) {
            if (const auto self = weak.lock()) {
                self->handleReading(app, reading);
            }
        });
    displayMap_.service().setObserver(weak_from_this());

    if (!settings_->boolean(settings::launchedBefore)) {
        if (!settings_->setBoolean(settings::launchedBefore, true)) {
            log.error("cannot save that this computer has started Varelo before");
        }
        setLaunchAtLogin(true);
        main_.post([weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                for (const auto& observer : self->observers_) {
                    if (const auto live = observer.lock()) {
                        live->welcomeRequested();
                    }
                }
            }
        });
    }

    permissionWatch_->setOnChanged([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->permissionsChanged();
        }
    });
    permissionWatch_->start();

    libreOffice_->setOnChanged([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->publish(ModelChange::readLibreOffice);
        }
    });
    libreOffice_->start();
}

void AppModel::addObserver(std::weak_ptr<AppModelObserver> observer) {
    observers_.push_back(std::move(observer));
}

void AppModel::setPairingPromptView(std::weak_ptr<PairingPromptView> view) {
    prompter_->setView(std::move(view));
}

void AppModel::publish(ModelChange change) {
    std::erase_if(observers_, [](const auto& observer) { return observer.expired(); });
    // A copy: an observer may add another.
    const auto observers = observers_;
    for (const auto& observer : observers) {
        if (const auto live = observer.lock()) {
            live->modelChanged(change);
        }
    }
}

// ---- Settings ----

void AppModel::setPresentationDisplay(std::uint32_t display) {
    presentationDisplay_ = display;
    publish(ModelChange::presentationDisplay);
    if (!settings_->setInteger(settings::presentationDisplay, display)) {
        log.error("cannot save the presentation display; it applies until Varelo quits");
    }
    overlay_->setDisplay(display);
    broadcastHostInfo();
}

void AppModel::setAllowPairing(bool allow) {
    allowPairing_ = allow;
    publish(ModelChange::allowPairing);
    if (!settings_->setBoolean(settings::allowPairing, allow)) {
        log.error("cannot save whether new phones may pair; it applies until Varelo quits");
    }
}

void AppModel::setLaunchAtLogin(bool launch) {
    launchAtLogin_ = launch;
    publish(ModelChange::launchAtLogin);
    applyLoginItem();
}

void AppModel::setReadLibreOffice(bool read) {
    libreOffice_->set(read);
}

// The switch keeps the user's choice even when the desktop refuses it.
void AppModel::applyLoginItem() {
    const bool enabled = loginItem_->enabled();
    Result<void, std::string> result;
    if (launchAtLogin_ && !enabled) {
        result = loginItem_->registerItem();
    } else if (!launchAtLogin_ && enabled) {
        result = loginItem_->unregisterItem();
    }
    if (!result) {
        log.error("login item: {}", result.error());
    }
}

// ---- Displays ----

std::vector<DisplayInfo> AppModel::currentDisplays() const {
    return displayMap_.current();
}

void AppModel::takeDisplays(const std::vector<DisplayDescription>& descriptions) {
    displays_ = displayMap_.infos(descriptions);
    displayConnectors_.clear();
    for (const auto& display : descriptions) {
        displayConnectors_[display.id] = display.connector;
    }
}

std::string AppModel::displayConnector(std::uint32_t display) const {
    const auto found = displayConnectors_.find(display);
    return found != displayConnectors_.end() ? found->second : std::string();
}

std::uint32_t AppModel::defaultPresentationDisplay() const {
    return displayMap_.defaultPresentationDisplay();
}

std::optional<DisplayDescription> AppModel::presenterDisplay() const {
    return ::varelo::presenterDisplay(displayMap_.descriptions(), presentationDisplay_);
}

void AppModel::screensChanged() {
    const auto descriptions = displayMap_.descriptions();
    takeDisplays(descriptions);
    publish(ModelChange::displays);
    if (DisplayMap::contains(descriptions, presentationDisplay_)) {
        // Same display, new geometry perhaps: the panel is built again.
        overlay_->closeWindow();
        overlay_->refreshWindow();
        broadcastHostInfo();
        return;
    }
    setPresentationDisplay(::varelo::defaultPresentationDisplay(descriptions));
}

// ---- Permissions ----

void AppModel::permissionsChanged() {
    publish(ModelChange::isTrusted);
    publish(ModelChange::canRecordScreen);
    broadcastHostInfo();
}

// On X11 nothing asks the user: a permission is there or not, so asking
// again is looking again. Where the desktop asks (its portal), this shows
// its dialog: only ever from the user's own button, never for a phone.
void AppModel::requestAccessibility() {
    permissionWatch_->requestKeys();
    permissionWatch_->readAccessibility();
    publish(ModelChange::isTrusted);
    permissionWatch_->start();
}

// Where the desktop asks the user (its screen-cast portal), this shows the
// desktop's dialog; the watch sees the answer.
void AppModel::requestScreenRecording() {
    permissionWatch_->requestCapture();
    permissionWatch_->start();
}

void AppModel::magnifierNeedsPermission() {
    permissionWatch_->captureRefused();
    publish(ModelChange::canRecordScreen);
    // A lens never asks the desktop itself: the person at the computer does,
    // from the menu, where the desktop has a dialog for it.
    switch (permissionWatch_->captureState()) {
        case PermissionState::notAsked:
        case PermissionState::asking:
        case PermissionState::refused:
            broadcastNotice(text(texts::magnifierNeedsConsent));
            break;
        case PermissionState::granted:
        case PermissionState::unavailable:
            broadcastNotice(text(texts::magnifierNeedsCapture));
            break;
    }
    permissionWatch_->start();
}

// ---- Derived values ----

// Where the desktop asks its user, the person at the computer allows keys
// from the menu; elsewhere Varelo has to run where keys can be sent.
std::string_view AppModel::keysNeededNotice() const {
    switch (keysState()) {
        case PermissionState::notAsked:
        case PermissionState::asking:
        case PermissionState::refused:
            return texts::keysNeedConsent;
        case PermissionState::granted:
        case PermissionState::unavailable:
            break;
    }
    return texts::accessibilityNeeded;
}

std::vector<HostPermission> AppModel::missingPermissions() const {
    std::vector<HostPermission> missing;
    if (!isTrusted()) {
        missing.push_back(HostPermission::accessibility);
    }
    if (!canRecordScreen()) {
        missing.push_back(HostPermission::screenRecording);
    }
    if (monitor_->automationDenied()) {
        missing.push_back(HostPermission::automation);
    }
    return missing;
}

HostInfo AppModel::hostInfo() const {
    return HostInfo{hostName_, std::string(platform), appVersion_,
                    displays_, presentationDisplay_,  missingPermissions()};
}

std::string AppModel::statusText() const {
    if (connectedPeers_.size() == 1) {
        return text(texts::connectedTo) + connectedPeers_.front()->deviceName();
    }
    if (connectedPeers_.size() > 1) {
        return text(texts::connectedTo) + std::to_string(connectedPeers_.size()) +
               text(texts::devicesSuffix);
    }
    if (serverState_.as<RemoteServer::State::Advertising>()) {
        return text(texts::waitingForPhone);
    }
    if (serverState_.as<RemoteServer::State::Failed>()) {
        return text(texts::notVisible);
    }
    return text(texts::starting);
}

std::vector<std::string> AppModel::addressesToType() const {
    const auto* failed = serverState_.as<RemoteServer::State::Failed>();
    if (!failed || failed->port == 0 || !localAddresses_) {
        return {};
    }
    std::vector<std::string> addresses;
    for (auto& address : localAddresses_()) {
        addresses.push_back(HostAddress{std::move(address), failed->port}.text());
    }
    return addresses;
}

// ---- Publishing ----

void AppModel::sendToAll(const ServerMessage& message) {
    // A copy: sending never changes the list, but a fake might.
    const auto peers = connectedPeers_;
    for (const auto& peer : peers) {
        sendToPeer_(*peer, message);
    }
}

void AppModel::notice(const RemotePeer& peer, std::string_view english) {
    sendToPeer_(peer, ServerMessage{ServerMessage::Notice{text(english)}});
}

void AppModel::broadcastHostInfo() {
    sendToAll(ServerMessage{ServerMessage::Welcome{hostInfo()}});
}

void AppModel::broadcastNotice(std::string_view words) {
    sendToAll(ServerMessage{ServerMessage::Notice{std::string(words)}});
}

void AppModel::pushStatus() {
    status_.blank = overlay_->blank();
    status_.appOverride = driver_->override();
    publish(ModelChange::status);
    sendToAll(ServerMessage{ServerMessage::Status{status_}});
}

void AppModel::handleReading(PresentationApp app,
                             const std::optional<PresentationMonitor::Reading>& reading) {
    const SlideDriver::Target target = driver_->target();
    driver_->setLastIsPlaying(reading && reading->playing);

    PresentationStatus next;
    next.app = app;
    next.appName = target.name;
    if (reading) {
        next.isPlaying = reading->playing;
        next.slide = reading->slide;
        next.slideCount = reading->count;
        next.notes = reading->notes;
    }
    next.blank = overlay_->blank();
    next.appOverride = driver_->override();

    if (next != status_) {
        // The strokes belong to the slide they were drawn on; the first
        // number after none is the slide they were drawn on.
        if (next.slide != status_.slide && status_.slide) {
            overlay_->clearDrawings();
        }
        status_ = std::move(next);
        publish(ModelChange::status);
        sendToAll(ServerMessage{ServerMessage::Status{status_}});
    }

    const bool denied = monitor_->automationDenied();
    if (denied != lastAutomationDenied_) {
        lastAutomationDenied_ = denied;
        broadcastHostInfo();
    }
}

void AppModel::removePairedDevice(const std::string& deviceID) {
    store_->remove(deviceID, main_,
                   [weak = weak_from_this(), deviceID](Result<void, PairingStore::Error> removed) {
                       if (!removed) {
                           log.error("could not forget the paired phone {}: {}", deviceID,
                                     PairingStore::describe(removed.error()));
                       }
                       if (const auto self = weak.lock()) {
                           self->refreshPairedDevices();
                       }
                   });
    server_->disconnectDevice(deviceID);
}

void AppModel::refreshPairedDevices() {
    pairedDevices_ = store_->peers();
    publish(ModelChange::pairedDevices);
}

// ---- The server's reports ----

void AppModel::serverStateChanged(const RemoteServer::State& state) {
    serverState_ = state;
    publish(ModelChange::serverState);
}

void AppModel::listenerMoved(std::uint16_t wanted, std::uint16_t port) {
    log.info("port {} was taken; phones that knew it find this computer on port {} now", wanted,
             port);
    portMove_ = PortMove{wanted, port};
    publish(ModelChange::serverState);
}

void AppModel::pairingRequested(const std::shared_ptr<PairingRequest>& request) {
    prompter_->requested(request);
}

void AppModel::pairingCancelled(const std::shared_ptr<PairingRequest>& request) {
    prompter_->cancelled(request);
}

// The server stored the pairing before accepting the phone.
void AppModel::paired(const std::string& deviceID, const std::string& deviceName) {
    log.info("paired with {} ({})", deviceName, deviceID);
    refreshPairedDevices();
}

void AppModel::peerConnected(const std::shared_ptr<RemotePeer>& peer) {
    connectedPeers_.push_back(peer);
    publish(ModelChange::connectedPeers);
    takeDisplays(displayMap_.descriptions());
    publish(ModelChange::displays);
    sendToPeer_(*peer, ServerMessage{ServerMessage::Welcome{hostInfo()}});
    sendToPeer_(*peer, ServerMessage{ServerMessage::Status{status_}});
    monitor_->start([weak = weak_from_this()] {
        const auto self = weak.lock();
        return self ? self->driver_->target() : SlideDriver::Target{};
    });
}

void AppModel::peerDisconnected(const std::shared_ptr<RemotePeer>& peer) {
    std::erase_if(connectedPeers_,
                  [&](const auto& connected) { return connected->id() == peer->id(); });
    publish(ModelChange::connectedPeers);
    if (connectedPeers_.empty()) {
        overlay_->pointerEnd();
        overlay_->setBlank(BlankScreen::none);
        monitor_->stop();
    }
}

// ---- Commands ----

void AppModel::received(const ClientMessage& message, const std::shared_ptr<RemotePeer>& peer) {
    commands_->handle(message, *peer);
}

void AppModel::selectDisplay(std::uint32_t display) {
    if (std::none_of(displays_.begin(), displays_.end(),
                     [display](const DisplayInfo& info) { return info.id == display; })) {
        return;
    }
    setPresentationDisplay(display);
}

}  // namespace varelo
