#pragma once

// The usage texts of varelo-remote, generated from the command table: the
// program's (usageText), the interactive line mode's (lineModeHelp, both
// declared in Arguments.h) and each command's own.

#include <string>

#include "CommandTable.h"

namespace varelo::remote {

[[nodiscard]] std::string commandUsage(const CommandSpec& spec);

}  // namespace varelo::remote
