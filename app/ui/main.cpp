// The program entry of the Varelo host.

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "varelo/base/Version.h"
#include "varelo/platform/portal/DesktopPortal.h"
#include "varelo/platform/portal/PortalKeyboard.h"
#include "varelo/platform/wayland/WaylandCapabilities.h"
#include "varelo/platform/x11/X11Connection.h"
#include "varelo/ui/ConsoleHost.h"
#include "varelo/ui/GuiHost.h"
#include "varelo/ui/HostOptions.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: varelo [--headless] [--port N] [--display-server x11|wayland] [--help]\n"
    "              [--version]\n"
    "\n"
    "Varelo lets a paired phone drive presentations on this computer.\n"
    "\n"
    "On an X11 or Wayland desktop, Varelo shows a tray icon with its menu (or the\n"
    "menu as a window where the desktop has no tray); elsewhere it runs in the\n"
    "terminal.\n"
    "\n"
    "  --headless  run in the terminal, even on a desktop (the pointer and\n"
    "              blanking still show on it)\n"
    "  --port N    listen on TCP port N (1-65535), and do not start when it is\n"
    "              taken. Without it Varelo listens on the port it had last time,\n"
    "              or on any free port when that one is taken, so that phones\n"
    "              that know its address find it again after a restart\n"
    "  --display-server x11|wayland\n"
    "              work with this display server. Without it Varelo uses Wayland\n"
    "              in a Wayland session whose compositor or desktop portal lets\n"
    "              it type keys, and X11 (through XWayland there) otherwise\n"
    "  --help      show this text\n"
    "  --version   show the version\n";

bool graphicalSession() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// Whether $DISPLAY names an X server that lets us in.
bool xDisplayReachable() {
    return varelo::X11Connection::open(varelo::X11Connection::displayFromEnvironment()) != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options =
        varelo::HostOptions::parse(std::vector<std::string_view>(argv + 1, argv + argc));
    if (!options) {
        std::fprintf(stderr, "varelo: %s\nTry 'varelo --help' for more.\n",
                     options.error().c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(kUsage.data(), stdout);
        return 0;
    }
    if (options->version) {
        std::printf("varelo %s\n", varelo::kAppVersion);
        return 0;
    }
    const auto backend = varelo::chooseDesktopBackend(
        options->displayServer, varelo::SessionFacts::fromEnvironment(),
        [] { return varelo::probeWaylandInterfaces(); },
        [] {
            return varelo::DesktopPortal::offers(std::string(varelo::PortalKeyboard::interface));
        });
    if (!backend) {
        std::fprintf(stderr, "varelo: %s\n", backend.error().c_str());
        return 1;
    }
    const bool display = backend->server == varelo::DisplayServer::wayland || xDisplayReachable();
    if (!options->headless && display) {
        return varelo::runGuiHost(argc, argv, options->port, *backend);
    }
    return varelo::runConsoleHost(options->headless || !graphicalSession()
                                      ? varelo::ConsoleLaunch::headless
                                      : varelo::ConsoleLaunch::graphicalSession,
                                  display, argc, argv, options->port, *backend);
}
