#include "CaseFolding.h"

#include <stdexcept>

#include "Utf8.h"

namespace varelo {
namespace {

// Whether the locale lowers more than ASCII: "C" and "POSIX" do not.
bool knowsUnicodeCase(const std::locale& locale) {
    return std::use_facet<std::ctype<wchar_t>>(locale).tolower(L'\u00C4') == L'\u00E4';
}

std::locale userCaseLocale() {
    try {
        std::locale user(std::locale::classic(), "", std::locale::ctype);
        if (knowsUnicodeCase(user)) {
            return user;
        }
    } catch (const std::runtime_error&) {
        // A locale named in the environment but not installed.
    }
    try {
        return std::locale(std::locale::classic(), "C.UTF-8", std::locale::ctype);
    } catch (const std::runtime_error&) {
        return std::locale::classic();
    }
}

}  // namespace

CaseFolding::CaseFolding(const std::locale& locale)
    : locale_(locale), ctype_(std::use_facet<std::ctype<wchar_t>>(locale_)) {}

const CaseFolding& CaseFolding::user() {
    static const CaseFolding folding(userCaseLocale());
    return folding;
}

std::u32string CaseFolding::fold(std::string_view text) const {
    std::u32string folded;
    folded.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char32_t c = utf8::next(text, at);
        folded += static_cast<char32_t>(ctype_.tolower(static_cast<wchar_t>(c)));
    }
    return folded;
}

}  // namespace varelo
