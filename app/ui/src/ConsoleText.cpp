#include "varelo/ui/ConsoleText.h"

#include <cstdint>

namespace varelo {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

bool hidden(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
           c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF ||
           (c >= 0xE0000 && c <= 0xE007F);
}

bool quotationMark(char32_t c) {
    return c == U'"' || c == U'“' || c == U'”' || c == U'„' || c == U'‟';
}

// The code point at the start of text and its length in bytes; a length of
// 0 for a byte that starts no valid UTF-8 sequence.
std::pair<char32_t, std::size_t> decode(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t first = byte(0);
    if (first < 0x80) {
        return {first, 1};
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if ((first & 0xE0) == 0xC0) {
        length = 2;
        value = first & 0x1F;
        least = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3;
        value = first & 0x0F;
        least = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4;
        value = first & 0x07;
        least = 0x10000;
    } else {
        return {0, 0};
    }
    if (text.size() < length) {
        return {0, 0};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return {0, 0};
        }
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not UTF-8.
    if (value < least || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        return {0, 0};
    }
    return {value, length};
}

// Each character of the text in turn, as printable shows it, to `shown`
// until it returns false.
template <typename Shown>
void eachPrintable(std::string_view text, Shown&& shown) {
    while (!text.empty()) {
        const auto [c, length] = decode(text);
        if (length == 0) {
            text.remove_prefix(1);
            if (!shown(U'\uFFFD', replacement)) {
                return;
            }
            continue;
        }
        const std::string_view character = text.substr(0, length);
        text.remove_prefix(length);
        if (!(hidden(c) ? shown(U'\uFFFD', replacement) : shown(c, character))) {
            return;
        }
    }
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    eachPrintable(text, [&](char32_t, std::string_view character) {
        out += character;
        return true;
    });
    return out;
}

std::string printableName(std::string_view name) {
    constexpr std::string_view ellipsis = "…";
    std::string out;
    std::size_t count = 0;
    // Where the text ends after maxNameLength - 1 characters: a longer name
    // is cut there, leaving room for the ellipsis.
    std::size_t cut = 0;
    bool tooLong = false;
    eachPrintable(name, [&](char32_t c, std::string_view character) {
        if (count == maxNameLength) {
            tooLong = true;
            return false;
        }
        out += quotationMark(c) ? std::string_view("'") : character;
        ++count;
        if (count == maxNameLength - 1) {
            cut = out.size();
        }
        return true;
    });
    if (tooLong) {
        out.resize(cut);
        out += ellipsis;
    }
    return out;
}

bool isYes(std::string_view answer) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!answer.empty() && space(answer.front())) {
        answer.remove_prefix(1);
    }
    while (!answer.empty() && space(answer.back())) {
        answer.remove_suffix(1);
    }
    std::string lower(answer);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower == "y" || lower == "yes";
}

}  // namespace varelo
