#include "varelo/control/BridgeText.h"

#include <algorithm>

#include "Utf8.h"

namespace varelo::bridgeText {
namespace {

constexpr std::string_view ellipsis = "…";

enum class Lines { kept, joined };

bool isLineBreak(char32_t c) {
    return c == '\n' || c == '\v' || c == '\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool reordersText(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// Unicode's white space; line breaks are line feeds by now.
bool isSpace(char32_t c) {
    return c == ' ' || c == '\n' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isContinuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Drops white space from the end of well-formed UTF-8.
void trimEnd(std::string& text) {
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && isContinuation(text[start])) {
            --start;
        }
        std::size_t at = start;
        if (!isSpace(utf8::next(text, at))) {
            return;
        }
        text.resize(start);
    }
}

std::optional<std::string> clean(std::string_view text, Lines lines, std::size_t bound) {
    // Whatever the text, at most this much of it is looked at: a megabyte
    // of characters that are dropped costs no more than a few kilobytes.
    std::size_t scanned = std::min(text.size(), bound * 16);
    while (scanned < text.size() && scanned > 0 && isContinuation(text[scanned])) {
        --scanned;
    }
    bool cut = scanned < text.size();
    const std::string_view kept = text.substr(0, scanned);

    std::string out;
    out.reserve(std::min(kept.size(), bound + 4));
    for (std::size_t at = 0; at < kept.size();) {
        char32_t c = utf8::next(kept, at);
        if (c == '\r') {
            if (at < kept.size() && kept[at] == '\n') {
                ++at;
            }
            c = '\n';
        }
        if (isLineBreak(c)) {
            c = lines == Lines::kept ? U'\n' : U' ';
        } else if (c == '\t') {
            c = ' ';
        } else if (isControl(c) || reordersText(c)) {
            continue;
        }
        if (out.empty() && isSpace(c)) {
            continue;
        }
        utf8::append(out, c);
        if (out.size() > bound && !isSpace(c)) {
            // Cut whatever follows, unread.
            cut = true;
            break;
        }
    }
    trimEnd(out);
    if (out.empty()) {
        return std::nullopt;
    }
    if (cut) {
        std::size_t end = std::min(out.size(), bound - ellipsis.size());
        while (end > 0 && end < out.size() && isContinuation(out[end])) {
            --end;
        }
        out.resize(end);
        trimEnd(out);
        out += ellipsis;
    }
    return out;
}

}  // namespace

std::optional<std::string> notes(std::string_view text) {
    return clean(text, Lines::kept, notesBound);
}

std::optional<std::string> title(std::string_view text) {
    return clean(text, Lines::joined, titleBound);
}

}  // namespace varelo::bridgeText
