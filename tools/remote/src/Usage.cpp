#include "Usage.h"

#include <algorithm>
#include <cctype>

namespace varelo::remote {

std::string commandUsage(const CommandSpec& spec) {
    std::string text =
        spec.takesHost ? "Usage: varelo-remote [--host NAME|ADDR:PORT] " : "Usage: varelo-remote ";
    text += spec.name;
    if (!spec.synopsis.empty()) {
        text += " " + std::string(spec.synopsis);
    }
    text += "\n\n";
    if (!spec.details.empty()) {
        text += std::string(spec.details) + "\n";
    } else {
        std::string summary(spec.summary);
        summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
        text += summary + ".\n";
    }
    if (spec.takesHost) {
        text +=
            "\n--host chooses a paired host by name or ADDR:PORT; without it, the host\n"
            "used last.\n";
    }
    return text;
}

std::string usageText() {
    std::string text =
        "Usage: varelo-remote [--host NAME|ADDR:PORT] [COMMAND [ARGS]]\n"
        "\n"
        "A presentation remote on the command line: drives the presentation on a\n"
        "Varelo host this computer is paired with. Without a command, keys drive it:\n"
        "arrow keys, Page Up/Down or space change slides, Home/End go to the first or\n"
        "last, b and w blank the screen black or white, q quits. When standard input\n"
        "is not a terminal, each of its lines is one command instead. Both, and watch,\n"
        "dial the host again when it goes away.\n"
        "\n"
        "blank black|white and pointer stay connected (the host shows its screen again\n"
        "once no phone is): until Enter or Ctrl-C on a terminal, otherwise until\n"
        "standard input ends or a signal arrives.\n"
        "\n"
        "Commands:\n";
    for (const auto& spec : commandTable()) {
        std::string left = "  " + std::string(spec.name);
        const auto operands = spec.synopsis.substr(0, spec.synopsis.find('['));
        if (!operands.empty()) {
            left += " " + std::string(operands.substr(0, operands.find_last_not_of(' ') + 1));
        }
        left.resize(std::max<std::size_t>(left.size() + 1, 26), ' ');
        text += left + std::string(spec.summary) + "\n";
    }
    text +=
        "\n"
        "Options:\n"
        "  --host NAME|ADDR:PORT     the paired host to use (default: the one used last)\n"
        "  -v, --verbose             show the link's log lines on standard error\n"
        "  -h, --help                show this text; COMMAND --help shows the command's\n"
        "  --version                 show the version\n"
        "\n"
        "Exit status: 0 when done, 1 on failure, 2 for a command line it cannot use.\n";
    return text;
}

std::string lineModeHelp() {
    std::string text = "Commands, one per line:\n";
    for (const auto& spec : commandTable()) {
        if (spec.onLine) {
            std::string left = "  " + std::string(spec.name);
            if (!spec.synopsis.empty()) {
                left += " " + std::string(spec.synopsis.substr(0, spec.synopsis.find(" [")));
            }
            left.resize(std::max<std::size_t>(left.size() + 1, 26), ' ');
            text += left + std::string(spec.summary) + "\n";
        }
    }
    return text + "  help                    show this text\n  quit                    leave\n";
}

}  // namespace varelo::remote
