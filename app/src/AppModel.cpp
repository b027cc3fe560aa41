#include "varelo/app/AppModel.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "varelo/app/AppTexts.h"
#include "varelo/base/Log.h"
#include "varelo/control/CommandMapping.h"
#include "varelo/platform/SettingsKeys.h"
#include "varelo/protocol/Json.h"

namespace varelo {
namespace {

constexpr Logger log{"commands"};

bool contains(const std::vector<DisplayDescription>& displays, std::uint32_t id) {
    return std::any_of(displays.begin(), displays.end(),
                       [id](const DisplayDescription& display) { return display.id == id; });
}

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
      displayService_(std::move(environment.displays)),
      permissions_(std::move(environment.permissions)),
      loginItem_(std::move(environment.loginItem)),
      appVersion_(std::move(environment.appVersion)),
      sendToPeer_(std::move(environment.sendToPeer)),
      localize_(std::move(environment.localize)),
      makeOverlay_(std::move(environment.makeOverlay)),
      makeServer_(std::move(environment.makeServer)),
      isTrusted_(permissions_->accessibilityTrusted()),
      canRecordScreen_(permissions_->screenCaptureAllowed()),
      launchAtLogin_(loginItem_->enabled()),
      store_(std::make_shared<PairingStore>(
          settings_, keychain_, std::string(PairingStore::defaultService),
          PairingStore::defaultsKeyFor(PairingStore::defaultService))),
      driver_(std::move(environment.driver)),
      monitor_(std::move(environment.monitor)),
      prompter_(PairingPrompter::create(main_)),
      macName_(environment.computerName.value_or(std::string(texts::fallbackComputerName))) {}

AppModel::~AppModel() {
    permissionTimer_.cancel();
}

void AppModel::startUp() {
    settings_->registerDefault(settings::allowPairing, true);
    allowPairing_ = settings_->boolean(settings::allowPairing);

    // A stored display that is gone, or a stored value that names none,
    // gives way to the default; the stored value stays until replaced.
    const auto descriptions = readDisplays();
    const auto stored = settings_->unsigned32(settings::presentationDisplay);
    presentationDisplay_ = stored && contains(descriptions, *stored)
                               ? *stored
                               : ::varelo::defaultPresentationDisplay(descriptions);

    overlay_ = makeOverlay_(presentationDisplay_);

    const std::string macID = PairingStore::macIdentity(*settings_, settings::macID);
    server_ = makeServer_(macID, macName_);
    server_->setSecretForDevice([store = std::weak_ptr<PairingStore>(store_)](
                                    std::string_view deviceID) -> std::optional<SecretKey> {
        const auto live = store.lock();
        if (!live) {
            return std::nullopt;
        }
        auto secret = live->secret(deviceID);
        if (!secret) {
            return std::nullopt;
        }
        SecretKey key(*secret);
        explicit_bzero(secret->data(), secret->size());
        return key;
    });
    // The stored setting, read at every pairing hello: a change applies to
    // the next phone at once.
    server_->setAllowsPairing(
        [settings = settings_] { return settings->boolean(settings::allowPairing); });
    server_->setDelegate(weak_from_this());
    server_->start();

    pairedDevices_ = store_->peers();
    displays_ = currentDisplays();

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
    displayService_->setObserver(weak_from_this());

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

    startPermissionPolling();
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

std::vector<DisplayDescription> AppModel::readDisplays() const {
    return displayService_->displays();
}

DisplayInfo AppModel::displayInfo(const DisplayDescription& display) const {
    std::string name = display.name;
    if (name.empty()) {
        name = text(display.builtIn ? texts::builtInDisplay : texts::display);
    } else if (name == texts::builtInDisplay) {
        name = text(texts::builtInDisplay);
    }
    return DisplayInfo{display.id, std::move(name), static_cast<double>(display.bounds.width),
                       static_cast<double>(display.bounds.height), display.main};
}

std::vector<DisplayInfo> AppModel::currentDisplays() const {
    std::vector<DisplayInfo> infos;
    for (const auto& display : readDisplays()) {
        infos.push_back(displayInfo(display));
    }
    return infos;
}

std::uint32_t AppModel::defaultPresentationDisplay() const {
    return ::varelo::defaultPresentationDisplay(readDisplays());
}

void AppModel::screensChanged() {
    const auto descriptions = readDisplays();
    displays_.clear();
    for (const auto& display : descriptions) {
        displays_.push_back(displayInfo(display));
    }
    publish(ModelChange::displays);
    if (contains(descriptions, presentationDisplay_)) {
        // Same display, new geometry perhaps: the panel is built again.
        overlay_->closeWindow();
        overlay_->refreshWindow();
        broadcastHostInfo();
        return;
    }
    setPresentationDisplay(::varelo::defaultPresentationDisplay(descriptions));
}

// ---- Permissions ----

void AppModel::startPermissionPolling() {
    permissionTimer_.cancel();
    if (isTrusted_ && canRecordScreen_) {
        return;
    }
    schedulePermissionPoll();
}

void AppModel::schedulePermissionPoll() {
    permissionTimer_ = main_.postAfter(permissionPollInterval, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->pollPermissions();
        }
    });
}

void AppModel::pollPermissions() {
    const bool trusted = permissions_->accessibilityTrusted();
    const bool capture = permissions_->screenCaptureAllowed();
    if (trusted != isTrusted_ || capture != canRecordScreen_) {
        isTrusted_ = trusted;
        publish(ModelChange::isTrusted);
        canRecordScreen_ = capture;
        publish(ModelChange::canRecordScreen);
        broadcastHostInfo();
    }
    if (trusted && capture) {
        permissionTimer_ = {};
        return;
    }
    schedulePermissionPoll();
}

// On X11 nothing asks the user: a permission is there or not, so asking
// again is looking again.
void AppModel::requestAccessibility() {
    isTrusted_ = permissions_->accessibilityTrusted();
    publish(ModelChange::isTrusted);
    startPermissionPolling();
}

void AppModel::requestScreenRecording() {
    startPermissionPolling();
}

void AppModel::magnifierNeedsPermission() {
    canRecordScreen_ = false;
    publish(ModelChange::canRecordScreen);
    broadcastNotice(text(texts::magnifierNeedsCapture));
    startPermissionPolling();
}

// ---- Derived values ----

std::vector<HostPermission> AppModel::missingPermissions() const {
    std::vector<HostPermission> missing;
    if (!isTrusted_) {
        missing.push_back(HostPermission::accessibility);
    }
    if (!canRecordScreen_) {
        missing.push_back(HostPermission::screenRecording);
    }
    if (monitor_->automationDenied()) {
        missing.push_back(HostPermission::automation);
    }
    return missing;
}

HostInfo AppModel::hostInfo() const {
    return HostInfo{macName_,  std::string(platform), appVersion_,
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
    if (!store_->remove(deviceID)) {
        log.error("could not forget a paired phone completely");
    }
    server_->disconnectDevice(deviceID);
    pairedDevices_ = store_->peers();
    publish(ModelChange::pairedDevices);
}

// ---- The server's reports ----

void AppModel::serverStateChanged(const RemoteServer::State& state) {
    serverState_ = state;
    publish(ModelChange::serverState);
}

void AppModel::pairingRequested(const std::shared_ptr<PairingRequest>& request) {
    prompter_->requested(request);
}

void AppModel::pairingCancelled(const std::shared_ptr<PairingRequest>& request) {
    prompter_->cancelled(request);
}

void AppModel::paired(const std::string& deviceID, const std::string& deviceName,
                      const SecretKey& secret) {
    PairingStore::Secret bytes;
    std::copy(secret.bytes().begin(), secret.bytes().end(), bytes.begin());
    const auto saved = store_->save(deviceID, deviceName, bytes);
    explicit_bzero(bytes.data(), bytes.size());
    if (!saved) {
        if (saved.error() == PairingStore::Error::keychainFailed) {
            log.error(
                "the new phone's secret could not be stored: it must pair again once "
                "Varelo quits");
        } else {
            log.error("the list of paired phones could not be saved");
        }
    }
    pairedDevices_ = store_->peers();
    publish(ModelChange::pairedDevices);
}

void AppModel::peerConnected(const std::shared_ptr<RemotePeer>& peer) {
    connectedPeers_.push_back(peer);
    publish(ModelChange::connectedPeers);
    displays_ = currentDisplays();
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
    // Many a second while a finger moves: nothing before it, nothing else.
    if (const auto* move = message.as<ClientMessage::PointerMove>()) {
        overlay_->pointerMove(move->x, move->y);
        return;
    }
    if (log.debugEnabled()) {
        const auto json = encode(message);
        // The connection's identity, not the name a phone chose: log lines
        // carry nothing a phone can fill with control characters.
        log.debug("{} from connection {}", json ? *json : std::string(message.caseName()),
                  peer->id());
    }
    if (const auto* slide = message.as<ClientMessage::Slide>()) {
        handleSlide(slide->command, *peer);
    } else if (const auto* goTo = message.as<ClientMessage::GoToSlide>()) {
        handleGoToSlide(goTo->slide);
    } else if (const auto* blank = message.as<ClientMessage::Blank>()) {
        // Where nothing can be drawn, no status claims a blanked screen.
        if (blank->screen != BlankScreen::none && !overlay_->canDraw()) {
            notice(*peer, texts::cannotDraw);
            return;
        }
        overlay_->setBlank(blank->screen);
        pushStatus();
    } else if (const auto* start = message.as<ClientMessage::PointerStart>()) {
        if (!overlay_->canDraw()) {
            notice(*peer, texts::cannotDraw);
            return;
        }
        overlay_->pointerStart(start->style, start->x, start->y);
    } else if (message.as<ClientMessage::PointerEnd>()) {
        overlay_->pointerEnd();
    } else if (message.as<ClientMessage::ClearDrawings>()) {
        overlay_->clearDrawings();
    } else if (const auto* select = message.as<ClientMessage::SelectDisplay>()) {
        selectDisplay(select->display);
    } else if (const auto* setApp = message.as<ClientMessage::SetApp>()) {
        driver_->setOverride(setApp->app);
        pushStatus();
        monitor_->pollSoon();
    }
    // ping is the session's to answer.
}

void AppModel::handleSlide(SlideCommand command, const RemotePeer& peer) {
    // The audience sees the slide change, never a blank screen.
    if (overlay_->blank() != BlankScreen::none) {
        overlay_->setBlank(BlankScreen::none);
        pushStatus();
    }
    if (!isTrusted_) {
        notice(peer, texts::accessibilityNeeded);
        return;
    }
    if (!driver_->perform(command)) {
        notice(peer, texts::noPresentationApp);
        return;
    }
    // Drawings belong to the slide; ending the show keeps them.
    if (command != SlideCommand::end) {
        overlay_->clearDrawings();
    }
    monitor_->pollSoon();
}

void AppModel::handleGoToSlide(std::int64_t slide) {
    const SlideDriver::Target target = driver_->target();
    if (!driver_->runAction(actionForSlideNumber(slide, target.app), target)) {
        return;
    }
    overlay_->clearDrawings();
    monitor_->pollSoon();
}

void AppModel::selectDisplay(std::uint32_t display) {
    if (std::none_of(displays_.begin(), displays_.end(),
                     [display](const DisplayInfo& info) { return info.id == display; })) {
        return;
    }
    setPresentationDisplay(display);
}

}  // namespace varelo
