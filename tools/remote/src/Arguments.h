#pragma once

// The command line of varelo-remote, read into what to do: a command with
// its operands checked, and the options that apply to every command. The
// interactive line mode reads each of its lines with the same words.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "varelo/base/Executor.h"
#include "varelo/base/Result.h"
#include "varelo/protocol/ClientMessage.h"
#include "varelo/protocol/ToolStyle.h"

namespace varelo::remote {

struct Command {
    // No command: keys (or lines) drive the presentation.
    struct Interactive {};
    struct Discover {
        Duration timeout;
    };
    struct Pair {
        std::string host;  // a discovered name, or ADDR:PORT
    };
    // A message sent as it stands: slides, go to, blank, clear, set app.
    struct Send {
        ClientMessage message;
    };
    // A display's number as status shows it, or its name: looked up among
    // the host's displays (chooseDisplay) before anything is sent.
    struct Display {
        std::string choice;
    };
    // Shown until let go (Enter, the end of input, Ctrl-C), or for `hold`.
    struct Pointer {
        ToolStyle style;
        double x = 0;
        double y = 0;
        std::optional<Duration> hold;
    };
    struct Ping {};
    struct Status {};
    struct Watch {};

    using Case =
        std::variant<Interactive, Discover, Pair, Send, Display, Pointer, Ping, Status, Watch>;
};

enum class Verbosity { quiet, verbose };

struct Invocation {
    enum class Action { run, help, version };

    Action action = Action::run;
    // With help: the text to print.
    std::string helpText;
    Command::Case command;
    // --host: a paired host's name, or ADDR:PORT.
    std::optional<std::string> host;
    // --verbose: the link's own log lines on standard error.
    Verbosity verbosity = Verbosity::quiet;
};

struct UsageError {
    std::string message;
    // What follows the message: the usage of the command concerned (after
    // a blank line), or, for a word that is no command or option, a line
    // pointing to --help.
    std::string usage;
};

// The arguments after the program's name.
[[nodiscard]] Result<Invocation, UsageError> parseArguments(std::span<const std::string> args);

// One line of the interactive line mode: a command that talks to the
// connected host (not pair, discover, watch), with its operands.
[[nodiscard]] Result<Command::Case, UsageError> parseLine(std::string_view line);

// The program's usage, listing every command.
[[nodiscard]] std::string usageText();
// The lines of the interactive line mode, for its `help`.
[[nodiscard]] std::string lineModeHelp();

}  // namespace varelo::remote
