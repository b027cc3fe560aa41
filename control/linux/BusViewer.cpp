#include "BusViewer.h"

#include <algorithm>

namespace varelo {
namespace {

// A path from a local file's URL; anything else as it is.
std::string_view pathOf(std::string_view location) {
    constexpr std::string_view scheme = "file://";
    if (location.substr(0, scheme.size()) == scheme) {
        location.remove_prefix(scheme.size());
    }
    return location;
}

}  // namespace

bool BusViewer::ownsBusName(std::string_view name) const {
    const std::string_view prefix = busNamePrefix();
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) {
        return false;
    }
    const std::string_view digits = name.substr(prefix.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::size_t> BusViewer::documentShownIn(
    std::string_view title, const std::vector<std::optional<std::string>>& documents) {
    // How well each fits: the whole path beats any file name, a longer file
    // name a shorter one ("old-deck.pdf" holds "deck.pdf").
    constexpr std::size_t wholePath = static_cast<std::size_t>(-1);
    std::optional<std::size_t> best;
    std::size_t bestFit = 0;
    bool tied = false;
    for (std::size_t i = 0; i < documents.size(); ++i) {
        if (!documents[i]) {
            continue;
        }
        const std::string_view path = pathOf(*documents[i]);
        std::size_t fit = 0;
        if (!path.empty() && path == title) {
            fit = wholePath;
        } else if (const auto name = fileTitle(path);
                   name && title.find(*name) != std::string_view::npos) {
            fit = name->size();
        }
        if (fit == 0) {
            continue;
        }
        if (fit > bestFit) {
            best = i;
            bestFit = fit;
            tied = false;
        } else if (fit == bestFit) {
            tied = true;
        }
    }
    return tied ? std::nullopt : best;
}

std::optional<std::int64_t> BusViewer::pageAfter(const Command& command, std::int64_t page,
                                                 std::int64_t count) {
    if (count < 1 || page < 1 || page > count) {
        return std::nullopt;
    }
    switch (command.kind) {
        case Command::Kind::next:
            return page < count ? page + 1 : page;
        case Command::Kind::previous:
            return page > 1 ? page - 1 : page;
        case Command::Kind::first:
            return 1;
        case Command::Kind::last:
            return count;
        case Command::Kind::goTo:
            if (command.slide < 1 || command.slide > count) {
                return std::nullopt;
            }
            return command.slide;
        case Command::Kind::startFromFirst:
        case Command::Kind::startFromCurrent:
        case Command::Kind::end:
            break;
    }
    return std::nullopt;
}

std::optional<std::string> BusViewer::fileTitle(std::string_view location) {
    while (!location.empty() && location.back() == '/') {
        location.remove_suffix(1);
    }
    const auto slash = location.rfind('/');
    return boundedTitle(slash == std::string_view::npos ? location : location.substr(slash + 1));
}

std::optional<std::string> BusViewer::boundedTitle(std::string_view text) {
    if (text.size() > maximumTitle) {
        std::size_t end = maximumTitle;
        // Back to the first byte of a character, not into its middle.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
        text = text.substr(0, end);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    return std::string(text);
}

}  // namespace varelo
