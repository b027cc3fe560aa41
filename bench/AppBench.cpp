// What the application model costs the main thread per phone message: a
// pointer move (many a second while a finger is down: it must reach the
// overlay before anything else), a slide command, and the once-a-second
// reading that changes nothing. The components around the model are
// stand-ins that do nothing, so the figures are the model's own (and, for
// the pointer, the overlay controller's).

#include <benchmark/benchmark.h>

#include <asio/io_context.hpp>
#include <memory>

#include "AppStandIns.h"
#include "varelo/app/AppModel.h"
#include "varelo/base/ManualExecutor.h"
#include "varelo/testing/FakeDisplayService.h"
#include "varelo/testing/FakeLoginItem.h"
#include "varelo/testing/FakePermissionService.h"
#include "varelo/testing/MemoryKeychain.h"
#include "varelo/testing/MemorySettingsStore.h"

namespace varelo {
namespace {

using namespace bench;

struct Host {
    Host() {
        AppModel::Environment environment{
            .main = main,
            .settings = settings,
            .keychain = std::make_shared<MemoryKeychain>(),
            .keychainQueue = queue,
            .displays = displays,
            .permissions =
                std::make_shared<FakePermissionService>(Permission::granted, Permission::granted),
            .loginItem = std::make_shared<FakeLoginItem>(),
            .libreOffice = nullptr,
            .computerName = "Bench",
            .appVersion = "1",
            .driver = std::make_shared<Driver>(),
            .monitor = std::make_shared<Monitor>(),
            .makeOverlay =
                [this](std::uint32_t id) {
                    return OverlayController::create(main, *displays, surfaces, capture, id);
                },
            .makeServer =
                [this](std::string hostID, std::string hostName) {
                    return RemoteServer::create(
                        std::move(hostID), std::move(hostName), std::nullopt,
                        {io, queue, main, settings,
                         [](Executor&, std::weak_ptr<ServiceAdvertiserDelegate>) {
                             return std::unique_ptr<ServiceAdvertiser>();
                         }});
                },
            .sendToPeer = [](const RemotePeer&,
                             const ServerMessage& message) { benchmark::DoNotOptimize(&message); },
        };
        model = AppModel::create(std::move(environment));
        phone =
            std::make_shared<RemotePeer>("phone", "Phone", std::weak_ptr<ServerSession>(), nullptr);
        model->peerConnected(phone);
    }

    ManualExecutor main;
    ManualExecutor queue;
    asio::io_context io;
    std::shared_ptr<MemorySettingsStore> settings = std::make_shared<MemorySettingsStore>();
    std::shared_ptr<FakeDisplayService> displays = std::make_shared<FakeDisplayService>(
        main,
        std::vector<DisplayDescription>{{1, "Built-in Display", {0, 0, 1920, 1080}, true, true},
                                        {2, "Projector", {1920, 0, 1920, 1080}, false, false}});
    Surfaces surfaces;
    Capture capture;
    std::shared_ptr<AppModel> model;
    std::shared_ptr<RemotePeer> phone;
};

// One move of a finger, from the decoded message to the overlay's new
// position; one a frame, since the overlay draws at most one a frame. The
// laser's trail is left out: laserWithTrailAt60Hz counts it.
void pointerMove(benchmark::State& state) {
    Host host;
    const auto tool = static_cast<PointerTool>(state.range(0));
    host.model->received(
        ClientMessage{ClientMessage::PointerStart{{tool, PointerColor::red, 1, false}, 0.5, 0.5}},
        host.phone);
    double x = 0;
    for (auto _ : state) {
        x = x > 0.9 ? 0.1 : x + 0.001;
        host.main.advance(OverlayController::frameInterval);
        host.model->received(ClientMessage{ClientMessage::PointerMove{x, 0.5}}, host.phone);
    }
    state.SetLabel(std::string(caseName(tool)));
}
BENCHMARK(pointerMove)
    ->Arg(static_cast<int>(PointerTool::laser))
    ->Arg(static_cast<int>(PointerTool::spotlight))
    ->Arg(static_cast<int>(PointerTool::pen));

// A phone sends a move per frame: each iteration is one move and the
// trail's tick (and fades) of the frame it falls in.
void laserWithTrailAt60Hz(benchmark::State& state) {
    Host host;
    host.model->received(ClientMessage{ClientMessage::PointerStart{
                             {PointerTool::laser, PointerColor::red, 1, true}, 0.5, 0.5}},
                         host.phone);
    double x = 0;
    for (auto _ : state) {
        x = x > 0.9 ? 0.1 : x + 0.001;
        host.model->received(ClientMessage{ClientMessage::PointerMove{x, 0.5}}, host.phone);
        host.main.advance(OverlayController::frameInterval);
    }
}
BENCHMARK(laserWithTrailAt60Hz);

void slideNext(benchmark::State& state) {
    Host host;
    const ClientMessage next{ClientMessage::Slide{SlideCommand::next}};
    for (auto _ : state) {
        host.model->received(next, host.phone);
    }
}
BENCHMARK(slideNext);

void unchangedReading(benchmark::State& state) {
    Host host;
    const PresentationMonitor::Reading reading{3, 12, true, std::string(400, 'n')};
    host.model->handleReading(PresentationApp::impress, reading);
    for (auto _ : state) {
        host.model->handleReading(PresentationApp::impress, reading);
    }
}
BENCHMARK(unchangedReading);

}  // namespace
}  // namespace varelo

BENCHMARK_MAIN();
