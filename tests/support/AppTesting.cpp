/*
 * Drives an AppModel with fakes in place of the desktop, the slide program and the phones. Tests
 * set the harness's fields, call start() to build the model from them, then play phones through
 * connect(), receive() and disconnect(). What the model does in return lands in records that a
 * test can read: the driver's and monitor's log, the events, and the messages kept per peer.
 */
#include "varelo/testing/AppTesting.h"

#include "varelo/protocol/Enumeration.h"

namespace varelo::test {

// Logged before the answer is given, so a command set to fail still shows in the log. The result
// is whatever the test put in performAnswer.
bool RecordingSlideDriver::perform(SlideCommand command) {
    log_.push_back("perform " + std::string(caseName(command)));
    return performAnswer;
}

bool RecordingSlideDriver::runAction(const SlideAction& action, const Target& target) {
    log_.push_back("runAction for " + std::string(caseName(target.app)));
    actions.push_back(action);
    return runActionAnswer;
}

// Each call is logged, but the target provider is taken only when not started yet: a second start
// without a stop between them keeps the first provider.
void RecordingMonitor::start(TargetProvider target) {
    log_.push_back("start monitor");
    if (!started) {
        started = true;
        provider = std::move(target);
    }
}

void RecordingMonitor::stop() {
    log_.push_back("stop monitor");
    started = false;
}

// All displays get the origin (0, 0) and a height of 1080; only the width differs.
DisplayDescription display(std::uint32_t id, std::string name, int width, bool builtIn, bool main) {
    return DisplayDescription{id, std::move(name), {0, 0, width, 1080}, builtIn, main};
}

std::vector<DisplayDescription> AppHarness::laptopWithProjector() {
    return {display(1, "Built-in Display", 1440, true, true), display(2, "EPSON PJ", 1920)};
}

AppHarness::AppHarness()
    : displays(std::make_shared<FakeDisplayService>(main, laptopWithProjector())) {}

// The model goes first, since the callbacks given to it in start() use this harness's members
// through this.
AppHarness::~AppHarness() {
    model.reset();
}

bool AppHarness::pair(const std::string& deviceID, const std::string& name) {
    bool saved = false;
    // The callback writes to a local by reference and is handed main to run on. The model hears of
    // the pairing only if the callback has reported success by the time runKeychain() returns.
    model->store()->save(deviceID, name, SecretKey::random(), main,
                         [&saved](Result<void, PairingStore::Error> done) { saved = done.ok(); });
    runKeychain();
    if (saved) {
        model->paired(deviceID, name);
    }
    return saved;
}

AppModel& AppHarness::start() {
    // Fields are read here, so settings such as computerName or desktopDisplays count only if set
    // before start(). A desktop service, where given, takes the place of the fake.
    AppModel::Environment environment{
        .main = main,
        .settings = settings,
        .keychain = keychain,
        .keychainQueue = keychainQueue,
        .displays = desktopDisplays ? desktopDisplays : displays,
        .permissions = desktopPermissions ? desktopPermissions
                                          : std::shared_ptr<PermissionService>(permissions),
        .loginItem = loginItem,
        .libreOffice = libreOffice,
        .computerName = computerName,
        .appVersion = "1.2.3",
        .driver = driver,
        .monitor = monitor,
        .makeOverlay =
            [this](std::uint32_t id) {
                DisplayService& service = desktopDisplays ? *desktopDisplays : *displays;
                return OverlayController::create(main, service, surfaces, capture, id);
            },
        .makeServer =
            [this](std::string hostID, std::string hostName) {
                // Copied for the test before both strings are moved into the server.
                serverHostID = hostID;
                serverHostName = hostName;
                return RemoteServer::create(
                    std::move(hostID), std::move(hostName), std::nullopt,
                    {io, serverQueue, main, settings,
                     [](Executor&, std::weak_ptr<ServiceAdvertiserDelegate>) {
                         // No advertiser at all: the server gets a null pointer and announces
                         // nothing.
                         return std::unique_ptr<ServiceAdvertiser>();
                     }});
            },
        .sendToPeer =
            [this](const RemotePeer& peer, const ServerMessage& message) {
                events.push_back(peer.deviceName() + ": " + std::string(message.caseName()));
                messages[peer.id()].push_back(message);
            },
        .localAddresses = [this] { return localAddresses; },
    };
    model = AppModel::create(std::move(environment));
    return *model;
}

std::shared_ptr<RemotePeer> AppHarness::connect(const std::string& name) {
    // The device identifier follows from the name, so connecting "Anna" twice gives two peers of
    // the same device, "device-Anna". No session stands behind a peer.
    auto peer = std::make_shared<RemotePeer>("device-" + name, name, std::weak_ptr<ServerSession>(),
                                             nullptr);
    model->peerConnected(peer);
    return peer;
}

void AppHarness::disconnect(const std::shared_ptr<RemotePeer>& peer) {
    model->peerDisconnected(peer);
}

void AppHarness::receive(const std::shared_ptr<RemotePeer>& peer, ClientMessage::Case message) {
    model->received(ClientMessage{std::move(message)}, peer);
}

void AppHarness::drawStroke(const std::shared_ptr<RemotePeer>& peer) {
    receive(peer,
            ClientMessage::PointerStart{{PointerTool::pen, PointerColor::red, 1, false}, 0.2, 0.2});
    receive(peer, ClientMessage::PointerMove{0.4, 0.4});
    receive(peer, ClientMessage::PointerEnd{});
}

}  // namespace varelo::test
