#pragma once

// Reading and writing UTF-8 one character at a time, for text that comes
// from outside: window titles, what presentation programs say.

#include <cstddef>
#include <string>
#include <string_view>

namespace varelo::utf8 {

inline constexpr char32_t replacement = 0xFFFD;

// The character at `at`, moving `at` past it. A malformed, overlong,
// truncated or surrogate sequence gives U+FFFD and consumes one byte.
[[nodiscard]] char32_t next(std::string_view text, std::size_t& at);

// Appends the character's encoding.
void append(std::string& text, char32_t character);

}  // namespace varelo::utf8
