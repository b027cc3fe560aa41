#include "OkularViewer.h"

#include "BusValues.h"

namespace varelo {
namespace {

SessionBus::Address viewer(const std::string& name) {
    return {name, "/okular", "org.kde.okular"};
}

// A text the viewer may offer: none when it does not, or answers another
// type; the error only when it no longer answers at all.
Result<std::optional<std::string>, PresentationBridge::Error> offeredText(
    SessionBus& bus, const std::string& name, const std::string& method,
    const SessionBus::Arguments& arguments = {}) {
    auto reply = bus.call(viewer(name), method, arguments);
    if (!reply) {
        const auto error = reply.error();
        if (error == PresentationBridge::Error::notAnswering ||
            error == PresentationBridge::Error::notReached) {
            return fail(error);
        }
        return std::optional<std::string>();
    }
    return busValues::next<std::string>(*reply);
}

}  // namespace

bool OkularViewer::handles(std::string_view identity) const {
    return identity == "okular" || identity == "org.kde.okular";
}

std::string_view OkularViewer::appId() const {
    return "org.kde.okular";
}

std::string_view OkularViewer::busNamePrefix() const {
    return "org.kde.okular-";
}

Result<std::optional<std::string>, OkularViewer::Error> OkularViewer::document(
    SessionBus& bus, const std::string& name) const {
    auto document = offeredText(bus, name, "currentDocument");
    if (document && *document && (*document)->empty()) {
        return std::optional<std::string>();
    }
    return document;
}

Result<std::uint32_t, OkularViewer::Error> OkularViewer::number(SessionBus& bus,
                                                                const std::string& name,
                                                                const std::string& method) {
    auto reply = bus.call(viewer(name), method);
    if (!reply) {
        return fail(reply.error());
    }
    const auto value = busValues::next<std::uint32_t>(*reply);
    if (!value) {
        return fail(Error::malformed);
    }
    return *value;
}

Result<std::optional<std::string>, OkularViewer::Error> OkularViewer::title(
    SessionBus& bus, const std::string& name) {
    auto given = offeredText(bus, name, "documentMetaData",
                             [](sdbus::MethodCall& call) { call << std::string("Title"); });
    if (!given) {
        return fail(given.error());
    }
    if (*given && !(*given)->empty()) {
        return boundedTitle(**given);
    }
    auto document = offeredText(bus, name, "currentDocument");
    if (!document) {
        return fail(document.error());
    }
    return *document ? fileTitle(**document) : std::nullopt;
}

Result<void, OkularViewer::Error> OkularViewer::slot(SessionBus& bus, const std::string& name,
                                                     const std::string& method) {
    auto reply = bus.call(viewer(name), method);
    if (!reply) {
        return fail(reply.error());
    }
    return {};
}

Result<OkularViewer::Reading, OkularViewer::Error> OkularViewer::read(
    SessionBus& bus, const std::string& name) const {
    const auto page = number(bus, name, "currentPage");
    if (!page) {
        return fail(page.error());
    }
    const auto count = number(bus, name, "pages");
    if (!count) {
        return fail(count.error());
    }
    Reading reading;
    if (*count == 0) {
        // No document.
        return reading;
    }
    if (*page < 1 || *page > *count) {
        return fail(Error::malformed);
    }
    reading.slide = std::int64_t{*page};
    reading.count = std::int64_t{*count};
    auto named = title(bus, name);
    if (!named) {
        return fail(named.error());
    }
    reading.title = std::move(*named);
    return reading;
}

Result<void, OkularViewer::Error> OkularViewer::goTo(SessionBus& bus, const std::string& name,
                                                     std::int64_t page) {
    return bus.send(viewer(name), "goToPage",
                    [&](sdbus::MethodCall& call) { call << static_cast<std::uint32_t>(page); });
}

Result<void, OkularViewer::Error> OkularViewer::perform(SessionBus& bus, const std::string& name,
                                                        const Command& command,
                                                        bool playing) const {
    const auto page = number(bus, name, "currentPage");
    if (!page) {
        return fail(page.error());
    }
    const auto count = number(bus, name, "pages");
    if (!count) {
        return fail(count.error());
    }
    if (*count == 0) {
        // No document.
        return fail(Error::refused);
    }
    switch (command.kind) {
        case Command::Kind::startFromFirst: {
            auto first = goTo(bus, name, 1);
            if (!first || playing) {
                return first;
            }
            return slot(bus, name, "slotTogglePresentation");
        }
        case Command::Kind::startFromCurrent:
            return playing ? Result<void, Error>() : slot(bus, name, "slotTogglePresentation");
        case Command::Kind::end:
            return playing ? slot(bus, name, "slotTogglePresentation") : fail(Error::refused);
        case Command::Kind::next:
        case Command::Kind::previous:
        case Command::Kind::first:
        case Command::Kind::last:
        case Command::Kind::goTo:
            break;
    }
    // goToPage ignores a page out of range without a word: it is checked
    // here, so that such a jump is refused.
    const auto target = pageAfter(command, *page, *count);
    if (!target) {
        return fail(Error::refused);
    }
    if (*target == *page) {
        return {};
    }
    return goTo(bus, name, *target);
}

}  // namespace varelo
