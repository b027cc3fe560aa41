#pragma once

// The application model among doubles, on the manual executor: a slide
// driver and a monitor that record what they are asked, the overlay's real
// controller on a fake surface and capture, displays, permissions and the
// login item held in memory, and a server that never runs its queue. What
// the model sends to each phone, and what it asks of the driver and the
// monitor, is written to one log, in order.

#include <asio/io_context.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "varelo/app/AppModel.h"
#include "varelo/base/ManualExecutor.h"
#include "varelo/link/PairingRequest.h"
#include "varelo/platform/LibreOfficeUserProfile.h"
#include "varelo/testing/FakeDisplayService.h"
#include "varelo/testing/FakeLoginItem.h"
#include "varelo/testing/FakePermissionService.h"
#include "varelo/testing/MemoryKeychain.h"
#include "varelo/testing/MemorySettingsStore.h"
#include "varelo/testing/OverlayFakes.h"
#include "varelo/testing/TemporaryFolder.h"

namespace varelo::test {

// A pairing request whose answers are recorded as the session would see them.
struct RecordedRequest {
    explicit RecordedRequest(std::string name, std::string code = "042917")
        : request(std::make_shared<PairingRequest>(
              std::move(name), std::move(code),
              [this](PairingAnswer answer) { answers.push_back(answer); })) {}

    std::vector<PairingAnswer> answers;
    std::shared_ptr<PairingRequest> request;
};

// Lines such as "perform next", "pollSoon", "Ana: status", in order.
using EventLog = std::vector<std::string>;

class RecordingSlideDriver final : public SlideDriver {
public:
    explicit RecordingSlideDriver(EventLog& log) : log_(log) {}

    Target target() override { return nextTarget; }
    bool perform(SlideCommand command) override;
    bool runAction(const SlideAction& action, const Target& target) override;
    std::optional<PresentationApp> override() const override { return override_; }
    void setOverride(std::optional<PresentationApp> app) override { override_ = app; }
    bool lastIsPlaying() const override { return lastIsPlaying_; }
    void setLastIsPlaying(bool playing) override { lastIsPlaying_ = playing; }

    Target nextTarget{PresentationApp::impress,
                      RunningApplication{"libreoffice-impress", "LibreOffice Impress", 4242, 17},
                      "LibreOffice Impress"};
    bool performAnswer = true;
    bool runActionAnswer = true;
    std::vector<SlideAction> actions;

private:
    EventLog& log_;
    std::optional<PresentationApp> override_;
    bool lastIsPlaying_ = false;
};

class RecordingMonitor final : public PresentationMonitor {
public:
    explicit RecordingMonitor(EventLog& log) : log_(log) {}

    void start(TargetProvider target) override;
    void stop() override;
    void pollSoon() override { log_.push_back("pollSoon"); }
    bool automationDenied() const override { return denied; }
    void setOnReading(ReadingHandler handler) override { onReading_ = std::move(handler); }

    // A poll's result, as the real monitor delivers it.
    void read(PresentationApp app, std::optional<Reading> reading) { onReading_(app, reading); }

    bool started = false;
    bool denied = false;
    TargetProvider provider;

private:
    EventLog& log_;
    ReadingHandler onReading_;
};

[[nodiscard]] DisplayDescription display(std::uint32_t id, std::string name, int width,
                                         bool builtIn = false, bool main = false);

class AppHarness {
public:
    // A laptop: its panel (1, main, 1440 wide) and a projector (2, 1920 wide).
    static std::vector<DisplayDescription> laptopWithProjector();

    AppHarness();
    ~AppHarness();

    // Runs the start-up.
    AppModel& start();
    // Second and later launches.
    void launchedBefore() { (void)settings->setBoolean("launchedBefore", true); }

    // A phone paired as the server pairs it: stored, then reported. False
    // when the store did not keep it.
    [[nodiscard]] bool pair(const std::string& deviceID, const std::string& name);
    // Lets the keychain's calls run and their answers arrive.
    void runKeychain() {
        keychainQueue.runPending();
        main.runPending();
    }
    // A phone whose channel came up, reported as the server reports it.
    std::shared_ptr<RemotePeer> connect(const std::string& name);
    void disconnect(const std::shared_ptr<RemotePeer>& peer);
    void receive(const std::shared_ptr<RemotePeer>& peer, ClientMessage::Case message);
    // What the model sent the phone.
    const std::vector<ServerMessage>& sent(const std::shared_ptr<RemotePeer>& peer) {
        return messages[peer->id()];
    }
    // A pen stroke on the overlay, drawn as a phone draws it.
    void drawStroke(const std::shared_ptr<RemotePeer>& peer);
    [[nodiscard]] std::size_t strokes() const {
        return model->overlay()->scene().pen.strokes.size();
    }
    // Everything the overlay's fades and clears have scheduled.
    void settle() { main.advance(std::chrono::seconds(1)); }

    ManualExecutor main;
    ManualExecutor serverQueue;
    ManualExecutor keychainQueue;
    asio::io_context io;
    std::shared_ptr<MemorySettingsStore> settings = std::make_shared<MemorySettingsStore>();
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::shared_ptr<FakeDisplayService> displays;
    std::shared_ptr<FakePermissionService> permissions =
        std::make_shared<FakePermissionService>(Permission::granted, Permission::granted);
    // The desktop's own services, used instead of the fakes when set.
    std::shared_ptr<DisplayService> desktopDisplays;
    std::shared_ptr<PermissionService> desktopPermissions;
    std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
    // LibreOffice's profile in a folder of the harness's own ("user" in it),
    // its pipe beside it; whether LibreOffice runs is the flag.
    TemporaryFolder libreOfficeFolder{"varelo-libreoffice"};
    bool libreOfficeRunning = false;
    std::shared_ptr<LibreOfficeUserProfile> libreOffice = std::make_shared<LibreOfficeUserProfile>(
        LibreOfficeUserProfile::Places{libreOfficeFolder / "user", libreOfficeFolder / "pipe"},
        [this] { return libreOfficeRunning; });
    std::optional<std::string> computerName = "Stage Laptop";
    // This computer's addresses on its networks.
    std::vector<std::string> localAddresses{"192.168.1.20", "2001:db8::5"};
    testing::FakeSurfaceFactory surfaces;
    testing::FakeCapture capture{main};
    EventLog events;
    std::shared_ptr<RecordingSlideDriver> driver = std::make_shared<RecordingSlideDriver>(events);
    std::shared_ptr<RecordingMonitor> monitor = std::make_shared<RecordingMonitor>(events);
    std::map<std::string, std::vector<ServerMessage>> messages;
    // What the server was built with.
    std::string serverHostID;
    std::string serverHostName;
    std::shared_ptr<AppModel> model;
};

// The messages of one kind, in order.
template <typename T>
std::vector<T> only(const std::vector<ServerMessage>& messages) {
    std::vector<T> found;
    for (const auto& message : messages) {
        if (const auto* value = message.as<T>()) {
            found.push_back(*value);
        }
    }
    return found;
}

}  // namespace varelo::test
