#include "varelo/ui/ConsoleHost.h"

#include <asio/signal_set.hpp>
#include <csignal>
#include <cstdio>

#include "varelo/app/AppModel.h"
#include "varelo/base/IoExecutor.h"
#include "varelo/base/Version.h"
#include "varelo/ui/ConsoleFrontEnd.h"
#include "varelo/ui/ConsoleText.h"
#include "varelo/ui/HostServices.h"
#include "varelo/ui/NoOverlaySurfaces.h"
#include "varelo/ui/UnavailableDisplayCapture.h"

namespace varelo {
namespace {

void write(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int runConsoleHost(ConsoleLaunch launch) {
    // A terminal or pipe that goes away must not end the host mid-write.
    std::signal(SIGPIPE, SIG_IGN);

    MainLoopExecutor main;
    HostServices services(main);
    NoOverlaySurfaces surfaces;
    UnavailableDisplayCapture capture(main, services.permissions());

    auto model = AppModel::create(services.environment(surfaces, capture));
    write(fmt::format("Varelo {} on “{}”. Press Ctrl-C to quit.\n", kAppVersion,
                      printable(model->hostName())));
    if (launch == ConsoleLaunch::graphicalSession) {
        write("No X display is reachable: Varelo runs in this terminal.\n");
    }
    if (services.keychainNotice()) {
        write(*services.keychainNotice() + "\n");
    }
    auto console = ConsoleFrontEnd::attach(model, ConsoleInput::create(main.context()), &write);

    asio::signal_set signals(main.context(), SIGINT, SIGTERM);
    signals.async_wait([&](const asio::error_code& error, int) {
        if (!error) {
            console->say("quitting");
            main.quit();
        }
    });
    main.run();

    auto server = model->server();
    console.reset();
    model.reset();
    services.closeServer(std::move(server));
    return 0;
}

}  // namespace varelo
