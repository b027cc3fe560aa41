// The desktop front end's costs on Qt's offscreen platform: reading the
// menu's content from the model, and redrawing and opening the menu window
// with two phones connected, three paired and two displays.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <cstdlib>

#include "varelo/testing/AppTesting.h"
#include "varelo/ui/MenuContent.h"
#include "varelo/ui/MenuWindow.h"

namespace varelo {
namespace {

struct BusyModel {
    BusyModel() {
        harness.launchedBefore();
        harness.start();
        harness.model->serverStateChanged(RemoteServer::State::advertising(50123));
        for (const char* name : {"Ana", "Ben", "Cem"}) {
            (void)harness.pair(std::string("device-") + name, name);
        }
        ana = harness.connect("Ana");
        ben = harness.connect("Ben");
        harness.monitor->read(PresentationApp::impress,
                              PresentationMonitor::Reading{3, 12, true, std::nullopt});
    }
    test::AppHarness harness;
    std::shared_ptr<RemotePeer> ana;
    std::shared_ptr<RemotePeer> ben;
};

void menuContent(benchmark::State& state) {
    BusyModel busy;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ui::MenuContent::of(*busy.harness.model));
    }
}
BENCHMARK(menuContent);

// A change the window shows (a phone leaves or comes back): the content is
// read again and the window rebuilt.
void menuRedraw(benchmark::State& state) {
    BusyModel busy;
    ui::MenuWindow window(busy.harness.model, ui::MenuWindow::Style::window, {});
    bool connected = true;
    for (auto _ : state) {
        if (connected) {
            busy.harness.disconnect(busy.ben);
        } else {
            busy.ben = busy.harness.connect("Ben");
        }
        connected = !connected;
        window.refresh();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(menuRedraw)->Unit(benchmark::kMicrosecond);

// A click on the tray icon: the content is read and the window laid out and
// shown (painting included), then hidden again.
void menuOpen(benchmark::State& state) {
    BusyModel busy;
    ui::MenuWindow window(busy.harness.model, ui::MenuWindow::Style::window, {});
    for (auto _ : state) {
        window.refresh();
        window.openBelow(QRect(1800, 0, 24, 24));
        QCoreApplication::processEvents();
        window.repaint();
        window.hide();
    }
}
BENCHMARK(menuOpen)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace varelo

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
