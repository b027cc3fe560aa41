#pragma once

// The texts a presentation bridge reads (a slide's notes, a document's
// title) made fit for a phone's screen and the menu. They come from outside:
// anything may be in them, of any length.
//
// Line breaks of every kind (CR LF, CR, VT, U+0085, U+2028, U+2029) become
// line feeds in notes and spaces in titles, and tabs spaces; every other
// control character, and the characters that reorder text (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), go. Bytes that are
// not UTF-8 read as U+FFFD. White space is trimmed from both ends; what is
// left is cut to a bound at a character's edge, ending with "…". Only the
// first sixteen bounds' worth of bytes are looked at, so a megabyte costs
// no more than a short text. Nothing left is none.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace varelo::bridgeText {

// In bytes, "…" included.
inline constexpr std::size_t notesBound = 4096;
inline constexpr std::size_t titleBound = 200;

[[nodiscard]] std::optional<std::string> notes(std::string_view text);
[[nodiscard]] std::optional<std::string> title(std::string_view text);

}  // namespace varelo::bridgeText
