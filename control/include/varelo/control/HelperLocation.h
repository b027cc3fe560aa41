#pragma once

// Where Varelo's helper programs are: beside the running program (so a build
// tree runs its own), else in Varelo's folder under libexec beside the
// program's bin folder (/usr/libexec/varelo for /usr/bin/varelo).

#include <optional>
#include <string>

namespace varelo {

// The impress bridge's helper.
inline constexpr char impressHelperName[] = "varelo-impress-helper";

// The helper program `name`, executable; none when neither place has it.
[[nodiscard]] std::optional<std::string> findHelperProgram(const std::string& name);

}  // namespace varelo
