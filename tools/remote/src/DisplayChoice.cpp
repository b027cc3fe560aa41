#include "DisplayChoice.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

#include "MessageText.h"

namespace varelo::remote {
namespace {

// Names are compared with ASCII letters folded; other characters must
// match as they are.
std::string folded(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

Result<std::uint32_t, DisplayChoiceError> chooseDisplay(const std::vector<DisplayInfo>& displays,
                                                        std::string_view choice) {
    if (const auto n = number(choice)) {
        if (*n >= 1 && *n <= displays.size()) {
            return displays[*n - 1].id;
        }
        const auto byID = std::find_if(displays.begin(), displays.end(),
                                       [&](const DisplayInfo& d) { return d.id == *n; });
        if (byID != displays.end()) {
            return byID->id;
        }
    }
    const std::string wanted = folded(choice);
    std::vector<std::size_t> whole;
    std::vector<std::size_t> prefixed;
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const std::string name = folded(printable(displays[i].name));
        if (name == wanted) {
            whole.push_back(i);
        } else if (!wanted.empty() && name.starts_with(wanted)) {
            prefixed.push_back(i);
        }
    }
    // A whole name wins over names it begins ("DELL" beside "DELL U2720Q").
    const auto& found = whole.empty() ? prefixed : whole;
    if (found.size() == 1) {
        return displays[found.front()].id;
    }
    if (found.empty()) {
        return fail(DisplayChoiceError{DisplayChoiceError::Kind::none, {}});
    }
    return fail(DisplayChoiceError{DisplayChoiceError::Kind::ambiguous, found});
}

std::string listDisplays(const std::vector<DisplayInfo>& displays,
                         const std::vector<std::size_t>& only) {
    std::string list;
    for (std::size_t i = 0; i < displays.size(); ++i) {
        if (!only.empty() && std::find(only.begin(), only.end(), i) == only.end()) {
            continue;
        }
        list += fmt::format("{}{} ({})", list.empty() ? "" : ", ", i + 1,
                            printable(displays[i].name));
    }
    return list.empty() ? "none" : list;
}

std::string explain(const DisplayChoiceError& error, std::string_view host,
                    std::string_view choice, const std::vector<DisplayInfo>& displays) {
    if (error.kind == DisplayChoiceError::Kind::ambiguous) {
        return fmt::format("{} has more than one display called {}: {}; choose one by its number",
                           printable(host), printable(choice),
                           listDisplays(displays, error.matches));
    }
    return fmt::format("{} has no display {}; its displays: {}", printable(host), printable(choice),
                       listDisplays(displays));
}

}  // namespace varelo::remote
