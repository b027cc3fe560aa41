#include "Arguments.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <vector>

#include "CommandTable.h"
#include "OptionScanner.h"
#include "Usage.h"

namespace varelo::remote {
namespace {

// The words that stand alone among the program's arguments.
constexpr std::array<std::string_view, 5> programFlags{"-h", "--help", "--version", "-v",
                                                       "--verbose"};

// A slip of the fingers gets one line and the way to the list, not the
// whole usage above a message that would scroll out of sight.
constexpr std::string_view kHelpHint = "Run 'varelo-remote --help' to see the commands.\n";

UsageError withUsage(std::string message, const std::string& usage) {
    return UsageError{std::move(message), "\n" + usage};
}

UsageError withHint(std::string message) {
    return UsageError{std::move(message), std::string(kHelpHint)};
}

// "unknown command 'stauts'; did you mean 'status'?"
std::string unknownCommand(std::string_view word, bool onLineOnly) {
    std::string message = "unknown command '" + std::string(word) + "'";
    if (const auto* nearest = nearestCommand(word, onLineOnly)) {
        message += "; did you mean '" + std::string(nearest->name) + "'?";
    }
    return message;
}

Result<Command::Case, UsageError> parseCommand(const CommandSpec& spec,
                                               CommandSpec::Operands operands,
                                               const CommandSpec::Options& options) {
    for (const auto& [name, value] : options) {
        if (name == "host") {
            continue;
        }
        if (std::find(spec.options.begin(), spec.options.end(), name) == spec.options.end()) {
            return fail(
                withUsage(std::string(spec.name) + " has no option --" + name, commandUsage(spec)));
        }
    }
    auto command = spec.parse(operands, options);
    if (!command) {
        return fail(withUsage(command.error(), commandUsage(spec)));
    }
    return std::move(command).value();
}

std::vector<std::string> words(std::string_view line) {
    std::istringstream in{std::string(line)};
    std::vector<std::string> out;
    for (std::string word; in >> word;) {
        out.push_back(word);
    }
    return out;
}

}  // namespace

Result<Invocation, UsageError> parseArguments(std::span<const std::string> args) {
    Invocation invocation;
    std::optional<std::string> name;
    std::vector<std::string> operands;
    CommandSpec::Options options;
    bool help = false;
    bool version = false;

    OptionScanner scanner(args, OptionScanner::Mode::arguments, programFlags);
    while (true) {
        auto word = scanner.next();
        if (!word) {
            return fail(withHint(word.error().message));
        }
        if (!*word) {
            break;
        }
        if (const auto* operand = std::get_if<OptionScanner::Operand>(&**word)) {
            (name ? operands.push_back(operand->text) : void(name = operand->text));
        } else if (const auto* flag = std::get_if<OptionScanner::Flag>(&**word)) {
            if (flag->text == "-h" || flag->text == "--help") {
                help = true;
            } else if (flag->text == "--version") {
                version = true;
            } else {
                invocation.verbosity = Verbosity::verbose;
            }
        } else {
            auto& option = std::get<OptionScanner::Option>(**word);
            options[option.name] = std::move(option.value);
        }
    }

    if (version) {
        invocation.action = Invocation::Action::version;
        return invocation;
    }
    if (name == "help") {
        help = true;
        name = operands.empty() ? std::nullopt : std::optional(operands.front());
    }
    const CommandSpec* spec = name ? findCommand(*name) : nullptr;
    if (name && !spec) {
        return fail(withHint(unknownCommand(*name, false)));
    }
    if (help) {
        invocation.action = Invocation::Action::help;
        invocation.helpText = spec ? commandUsage(*spec) : usageText();
        return invocation;
    }
    if (const auto host = options.find("host"); host != options.end()) {
        if (spec && !spec->takesHost) {
            return fail(
                withUsage(std::string(spec->name) + " has no option --host", commandUsage(*spec)));
        }
        if (host->second.empty()) {
            return fail(withUsage("--host needs a host name or ADDR:PORT", usageText()));
        }
        invocation.host = host->second;
    }
    if (!spec) {
        if (options.size() > (invocation.host ? 1u : 0u)) {
            return fail(withUsage("only --host applies without a command", usageText()));
        }
        invocation.command = Command::Interactive{};
        return invocation;
    }
    invocation.command = VARELO_TRY(parseCommand(*spec, operands, options));
    return invocation;
}

Result<Command::Case, UsageError> parseLine(std::string_view line) {
    const auto all = words(line);
    if (all.empty()) {
        return fail(UsageError{"empty line", lineModeHelp()});
    }
    const CommandSpec* spec = findCommand(all[0]);
    if (!spec || !spec->onLine) {
        return fail(UsageError{unknownCommand(all[0], true), lineModeHelp()});
    }
    std::vector<std::string> operands;
    CommandSpec::Options options;
    OptionScanner scanner(std::span<const std::string>(all).subspan(1), OptionScanner::Mode::line);
    while (true) {
        auto word = scanner.next();
        if (!word) {
            return fail(UsageError{word.error().message, lineModeHelp()});
        }
        if (!*word) {
            break;
        }
        if (const auto* operand = std::get_if<OptionScanner::Operand>(&**word)) {
            operands.push_back(operand->text);
            continue;
        }
        // The line mode names no flags: every other word is an option.
        auto& option = std::get<OptionScanner::Option>(**word);
        if (option.name == "host") {
            return fail(
                UsageError{"--host applies to the whole session, not to one line", lineModeHelp()});
        }
        options[option.name] = std::move(option.value);
    }
    return parseCommand(*spec, operands, options);
}

}  // namespace varelo::remote
