#include "varelo/ui/ConsoleHost.h"

#include <QGuiApplication>
#include <asio/signal_set.hpp>
#include <csignal>
#include <cstdio>

#include "varelo/app/AppModel.h"
#include "varelo/base/IoExecutor.h"
#include "varelo/base/Version.h"
#include "varelo/ui/AsioReadableWatch.h"
#include "varelo/ui/ConsoleFrontEnd.h"
#include "varelo/ui/ConsoleText.h"
#include "varelo/ui/DesktopOverlay.h"
#include "varelo/ui/HostServices.h"
#include "varelo/ui/NoOverlaySurfaces.h"
#include "varelo/ui/QtMainExecutor.h"
#include "varelo/ui/QtQuitSignals.h"
#include "varelo/ui/QtReadableWatch.h"
#include "varelo/ui/UnavailableDisplayCapture.h"

namespace varelo {
namespace {

void write(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// The model on this desktop's services and the console watching it, from
// the first line to the last, on either main loop.
class ConsoleSession {
public:
    ConsoleSession(ConsoleLaunch launch, Executor& main, HostServices& services,
                   OverlaySurfaceFactory& surfaces, DisplayCapture& capture,
                   const ReadableWatchMaker& watch)
        : services_(services), model_(AppModel::create(services.environment(surfaces, capture))) {
        write(fmt::format("Varelo {} on “{}”. Press Ctrl-C to quit.\n", kAppVersion,
                          printable(model_->hostName())));
        if (launch == ConsoleLaunch::graphicalSession) {
            write("No X display is reachable: Varelo runs in this terminal.\n");
        }
        if (services.backend().server == DisplayServer::wayland) {
            write(describeForMenu(services.backend()) + "\n");
        }
        if (services.keychainNotice()) {
            write(*services.keychainNotice() + "\n");
        }
        console_ = ConsoleFrontEnd::attach(model_, ConsoleInput::create(main, watch), &write, main);
    }

    ~ConsoleSession() {
        auto server = model_->server();
        console_.reset();
        model_.reset();
        services_.closeServer(std::move(server));
    }

    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    void quitting() { console_->say("quitting"); }

private:
    HostServices& services_;
    std::shared_ptr<AppModel> model_;
    std::shared_ptr<ConsoleFrontEnd> console_;
};

// No display to draw on: an Asio loop on this thread.
int runWithoutDisplay(ConsoleLaunch launch, std::optional<std::uint16_t> port,
                      const DesktopBackend& backend) {
    MainLoopExecutor main;
    HostServices services(main, AsioReadableWatch::maker(main.context()), backend, port);
    NoOverlaySurfaces surfaces;
    UnavailableDisplayCapture capture(main, services.permissions());
    ConsoleSession session(launch, main, services, surfaces, capture,
                           AsioReadableWatch::maker(main.context()));

    asio::signal_set quitSignals(main.context(), SIGINT, SIGTERM);
    quitSignals.async_wait([&](const asio::error_code& error, int) {
        if (!error) {
            session.quitting();
            main.quit();
        }
    });
    main.run();
    return 0;
}

// The overlay on the X display: the Qt event loop, with no window of its own.
int runOnDisplay(ConsoleLaunch launch, int argc, char** argv, std::optional<std::uint16_t> port,
                 const DesktopBackend& backend) {
    ui::useQtPlatform(backend.server);
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("varelo"));
    QGuiApplication::setApplicationVersion(QString::fromLatin1(kAppVersion));
    QGuiApplication::setQuitOnLastWindowClosed(false);

    QtMainExecutor main;
    HostServices services(main, &QtReadableWatch::make, backend, port);
    ui::DesktopOverlay overlay(main, services.permissions(), services.backend().server,
                               services.wayland(), services.screenCast());
    ConsoleSession session(launch, main, services, overlay.surfaces(), overlay.capture(),
                           &QtReadableWatch::make);

    ui::quitOnSignals(&app, [&session] {
        session.quitting();
        QGuiApplication::quit();
    });
    return QGuiApplication::exec();
}

}  // namespace

int runConsoleHost(ConsoleLaunch launch, bool displayReachable, int argc, char** argv,
                   std::optional<std::uint16_t> port, const DesktopBackend& backend) {
    // A terminal or pipe that goes away must not end the host mid-write.
    std::signal(SIGPIPE, SIG_IGN);
    if (port) {
        if (const auto refusal = HostServices::portRefusal(*port)) {
            std::fprintf(stderr, "%s\n", refusal->c_str());
            return 1;
        }
    }
    return displayReachable ? runOnDisplay(launch, argc, argv, port, backend)
                            : runWithoutDisplay(launch, port, backend);
}

}  // namespace varelo
