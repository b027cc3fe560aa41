#pragma once

// Text for the terminal. Whatever a phone or the network chose (a phone's
// name, an error message) is made printable first, so that it cannot move
// the cursor, rewrite earlier lines, change the terminal's settings or
// reorder what is shown around it.

#include <cstddef>
#include <string>
#include <string_view>

namespace varelo {

// The text with every byte that is not valid UTF-8 and every character that
// is invisible or breaks the line replaced by U+FFFD: controls (C0, DEL,
// C1), the line and paragraph separators, zero-width characters and joiners
// (U+200B to U+200F, U+2060 to U+2064, U+FEFF), bidirectional formatting
// (U+061C, U+202A to U+202E, U+2066 to U+2069) and tag characters (U+E0000
// to U+E007F).
[[nodiscard]] std::string printable(std::string_view text);

// A name a phone chose, for showing inside quotation marks: printable, its
// own quotation marks (" “ ” „ ‟) shown as ' so that it cannot seem to close
// the quotes around it, and cut to maxNameLength characters, the last of
// them "…", when longer.
inline constexpr std::size_t maxNameLength = 40;
[[nodiscard]] std::string printableName(std::string_view name);

// Whether an answer to a [y/N] question is yes: "y" or "yes", in any case,
// with spaces around it. Everything else, the empty answer included, is no.
[[nodiscard]] bool isYes(std::string_view answer);

}  // namespace varelo
