#include "BusViewer.h"

namespace varelo {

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
