#include "ZathuraViewer.h"

#include <map>

#include "BusValues.h"

namespace varelo {
namespace {

SessionBus::Address viewer(const std::string& name) {
    return {name, "/org/pwmt/zathura", "org.pwmt.zathura"};
}

using Properties = std::map<std::string, sdbus::Variant>;

// The property's value, when it is there and a T.
template <typename T>
std::optional<T> property(const Properties& all, const std::string& key) {
    const auto found = all.find(key);
    return found == all.end() ? std::nullopt : busValues::held<T>(found->second);
}

}  // namespace

bool ZathuraViewer::handles(std::string_view identity) const {
    // The document's windows carry the class "Zathura", its first window
    // the instance "zathura".
    return identity == "Zathura" || identity == "zathura" || identity == "org.pwmt.zathura";
}

std::string_view ZathuraViewer::appId() const {
    return "org.pwmt.zathura";
}

std::string_view ZathuraViewer::busNamePrefix() const {
    return "org.pwmt.zathura.PID-";
}

Result<std::optional<std::string>, ZathuraViewer::Error> ZathuraViewer::document(
    SessionBus& bus, const std::string& name) const {
    const auto current = state(bus, name);
    if (!current) {
        const auto error = current.error();
        if (error == Error::notAnswering || error == Error::notReached) {
            return fail(error);
        }
        return std::optional<std::string>();
    }
    if (current->file.empty()) {
        return std::optional<std::string>();
    }
    return std::optional<std::string>(current->file);
}

Result<ZathuraViewer::State, ZathuraViewer::Error> ZathuraViewer::state(SessionBus& bus,
                                                                        const std::string& name) {
    const SessionBus::Address properties{name, "/org/pwmt/zathura",
                                         "org.freedesktop.DBus.Properties"};
    auto reply = bus.call(properties, "GetAll",
                          [](sdbus::MethodCall& call) { call << std::string("org.pwmt.zathura"); });
    if (!reply) {
        return fail(reply.error());
    }
    const auto all = busValues::next<Properties>(*reply);
    if (!all) {
        return fail(Error::malformed);
    }
    const auto page = property<std::uint32_t>(*all, "pagenumber");
    const auto count = property<std::uint32_t>(*all, "numberofpages");
    if (!page || !count || (*count > 0 && *page >= *count)) {
        return fail(Error::malformed);
    }
    const auto file = property<std::string>(*all, "filename");
    return State{*page, *count, file.value_or("")};
}

Result<ZathuraViewer::Reading, ZathuraViewer::Error> ZathuraViewer::read(
    SessionBus& bus, const std::string& name) const {
    const auto current = state(bus, name);
    if (!current) {
        return fail(current.error());
    }
    Reading reading;
    if (current->count > 0) {
        reading.slide = std::int64_t{current->page} + 1;
        reading.count = std::int64_t{current->count};
        reading.title = fileTitle(current->file);
    }
    return reading;
}

Result<void, ZathuraViewer::Error> ZathuraViewer::goTo(SessionBus& bus, const std::string& name,
                                                       std::int64_t page) {
    auto reply = bus.call(viewer(name), "GotoPage", [&](sdbus::MethodCall& call) {
        call << static_cast<std::uint32_t>(page - 1);
    });
    if (!reply) {
        return fail(reply.error());
    }
    const auto turned = busValues::next<bool>(*reply);
    if (!turned) {
        return fail(Error::malformed);
    }
    if (!*turned) {
        return fail(Error::refused);
    }
    return {};
}

Result<void, ZathuraViewer::Error> ZathuraViewer::perform(SessionBus& bus, const std::string& name,
                                                          const Command& command,
                                                          bool playing) const {
    switch (command.kind) {
        case Command::Kind::startFromFirst:
            // Only its keys start a presentation; one that plays goes back.
            return playing ? goTo(bus, name, 1) : fail(Error::refused);
        case Command::Kind::startFromCurrent:
            return playing ? Result<void, Error>() : fail(Error::refused);
        case Command::Kind::end:
            return fail(Error::refused);
        case Command::Kind::next:
        case Command::Kind::previous:
        case Command::Kind::first:
        case Command::Kind::last:
        case Command::Kind::goTo:
            break;
    }
    const auto current = state(bus, name);
    if (!current) {
        return fail(current.error());
    }
    const std::int64_t page = std::int64_t{current->page} + 1;
    const auto target = pageAfter(command, page, current->count);
    if (!target) {
        return fail(Error::refused);
    }
    if (*target == page) {
        return {};
    }
    return goTo(bus, name, *target);
}

}  // namespace varelo
