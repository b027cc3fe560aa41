// The program entry of the Varelo host.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "varelo/base/Version.h"
#include "varelo/platform/x11/X11Connection.h"
#include "varelo/ui/ConsoleHost.h"
#include "varelo/ui/GuiHost.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: varelo [--headless] [--help] [--version]\n"
    "\n"
    "Varelo lets a paired phone drive presentations on this computer.\n"
    "\n"
    "Where an X display is reachable, Varelo shows a tray icon with its menu;\n"
    "elsewhere it runs in the terminal.\n"
    "\n"
    "  --headless  run in the terminal, even where an X display is reachable (the\n"
    "              pointer and blanking still show on it)\n"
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
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage.data(), stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("varelo %s\n", varelo::kAppVersion);
            return 0;
        }
        if (arg != "--headless") {
            std::fprintf(stderr, "varelo: unknown option '%s'\n%s", argv[i], kUsage.data());
            return 2;
        }
        headless = true;
    }
    const bool display = xDisplayReachable();
    if (!headless && display) {
        return varelo::runGuiHost(argc, argv);
    }
    return varelo::runConsoleHost(headless || !graphicalSession()
                                      ? varelo::ConsoleLaunch::headless
                                      : varelo::ConsoleLaunch::graphicalSession,
                                  display, argc, argv);
}
