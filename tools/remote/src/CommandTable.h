#pragma once

// Every command of varelo-remote in one table: its name, its operands and
// options, the lines its usage shows, whether the interactive line mode
// takes it, and how its operands and options become what to do. The usage
// texts (Usage.h) are generated from it.

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Arguments.h"
#include "varelo/base/Result.h"

namespace varelo::remote {

struct CommandSpec {
    using Operands = std::span<const std::string>;
    // Option name (without the dashes) to value.
    using Options = std::map<std::string, std::string, std::less<>>;
    // What to do, or why the operands or options cannot be used.
    using Parsed = Result<Command::Case, std::string>;

    std::string_view name;
    std::string_view synopsis;
    // One line for the command list.
    std::string_view summary;
    // The paragraph of the command's own usage; none: the summary.
    std::string_view details;
    std::vector<std::string_view> options;  // besides --host
    // Whether the interactive line mode takes it.
    bool onLine;
    // Whether --host applies (every command that talks to a paired host).
    bool takesHost;
    std::function<Parsed(Operands, const Options&)> parse;
};

[[nodiscard]] const std::vector<CommandSpec>& commandTable();
// The command of that name; none if there is no such command.
[[nodiscard]] const CommandSpec* findCommand(std::string_view name);
// The command a word that names none was most likely meant to be: the only
// one it begins, or the nearest a slip or two of the fingers away; none
// when nothing is that close. With onLineOnly, among the commands the line
// mode takes.
[[nodiscard]] const CommandSpec* nearestCommand(std::string_view word, bool onLineOnly = false);

}  // namespace varelo::remote
