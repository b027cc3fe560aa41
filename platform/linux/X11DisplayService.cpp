#include "varelo/platform/X11DisplayService.h"

#include <xcb/randr.h>

#include "X11ScreenWatcher.h"
#include "varelo/platform/MonitorFacts.h"
#include "varelo/platform/ValidUtf8.h"
#include "varelo/platform/x11/X11Connection.h"

namespace varelo {
namespace {

// Where RandR cannot list monitors (before 1.5): the whole screen, unnamed.
std::vector<MonitorFacts> wholeScreen(const X11Connection& connection) {
    MonitorFacts screen;
    screen.role = MonitorRole::primary;
    screen.bounds = {0, 0, connection.screen().width_in_pixels,
                     connection.screen().height_in_pixels};
    return {screen};
}

std::optional<Edid> edidOf(const xcb_randr_get_output_property_reply_t* property) {
    if (property == nullptr || property->type != XCB_ATOM_INTEGER || property->format != 8) {
        return std::nullopt;
    }
    return Edid::parse(
        {xcb_randr_get_output_property_data(property),
         static_cast<std::size_t>(xcb_randr_get_output_property_data_length(property))});
}

// Every request goes out before the first reply is awaited: one round trip
// for the monitors, one for their names, outputs and EDIDs together.
std::vector<MonitorFacts> readMonitors(const X11Connection& connection) {
    xcb_connection_t* c = connection.get();
    const auto* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (randr == nullptr || !randr->present) {
        return wholeScreen(connection);
    }
    const auto versionCookie = xcb_randr_query_version(c, 1, 5);
    const auto edidCookie = xcb_intern_atom(c, 1, 4, "EDID");
    const auto version = connection.reply(xcb_randr_query_version_reply, versionCookie);
    const auto edidAtom = connection.reply(xcb_intern_atom_reply, edidCookie);
    if (!version || version->major_version < 1 ||
        (version->major_version == 1 && version->minor_version < 5)) {
        return wholeScreen(connection);
    }
    const auto monitors = connection.reply(xcb_randr_get_monitors_reply,
                                           xcb_randr_get_monitors(c, connection.root(), 1));
    if (!monitors) {
        return {};
    }

    struct Pending {
        MonitorFacts facts;
        xcb_get_atom_name_cookie_t name;
        std::optional<xcb_randr_get_output_info_cookie_t> output;
        std::optional<xcb_randr_get_output_property_cookie_t> edid;
    };
    std::vector<Pending> pending;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& monitor = *it.data;
        Pending entry;
        entry.facts.origin = monitor.automatic ? MonitorOrigin::output : MonitorOrigin::user;
        entry.facts.role = monitor.primary ? MonitorRole::primary : MonitorRole::secondary;
        entry.facts.bounds = {monitor.x, monitor.y, monitor.width, monitor.height};
        entry.name = xcb_get_atom_name(c, monitor.name);
        if (xcb_randr_monitor_info_outputs_length(&monitor) > 0) {
            const xcb_randr_output_t output = xcb_randr_monitor_info_outputs(&monitor)[0];
            entry.output = xcb_randr_get_output_info(c, output, XCB_CURRENT_TIME);
            if (edidAtom && edidAtom->atom != XCB_ATOM_NONE) {
                // 128 units of 32 bits: the base block and three extensions.
                entry.edid = xcb_randr_get_output_property(c, output, edidAtom->atom, XCB_ATOM_ANY,
                                                           0, 128, 0, 0);
            }
        }
        pending.push_back(entry);
    }

    std::vector<MonitorFacts> facts;
    for (auto& entry : pending) {
        if (const auto name = connection.reply(xcb_get_atom_name_reply, entry.name)) {
            entry.facts.monitorName =
                validUtf8({xcb_get_atom_name_name(name.get()),
                           static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get()))});
        }
        // An output unplugged since the list was made fails; its facts
        // stay empty.
        if (entry.output) {
            if (const auto output =
                    connection.reply(xcb_randr_get_output_info_reply, *entry.output)) {
                entry.facts.connector = validUtf8(
                    {reinterpret_cast<const char*>(xcb_randr_get_output_info_name(output.get())),
                     static_cast<std::size_t>(
                         xcb_randr_get_output_info_name_length(output.get()))});
            }
        }
        if (entry.edid) {
            entry.facts.edid =
                edidOf(connection.reply(xcb_randr_get_output_property_reply, *entry.edid).get());
        }
        facts.push_back(std::move(entry.facts));
    }
    return facts;
}

}  // namespace

X11DisplayService::X11DisplayService(Executor& executor, std::optional<std::string> displayName)
    : displayName_(displayName ? std::move(*displayName) : X11Connection::displayFromEnvironment()),
      notifier_(ScreenChangeNotifier::create(executor, settleDelay)) {
    watcher_ =
        X11ScreenWatcher::start(displayName_, [notifier = notifier_] { notifier->signal(); });
}

X11DisplayService::~X11DisplayService() = default;

std::vector<DisplayDescription> X11DisplayService::displays() {
    if (connection_ && connection_->broken()) {
        connection_.reset();
    }
    if (!connection_) {
        connection_ = X11Connection::open(displayName_);
        if (!connection_) {
            return {};
        }
    }
    // A server that came back (or came late) is watched again.
    if (!watcher_ || !watcher_->running()) {
        watcher_.reset();
        watcher_ =
            X11ScreenWatcher::start(displayName_, [notifier = notifier_] { notifier->signal(); });
    }
    const auto facts = readMonitors(*connection_);
    if (connection_->broken()) {
        return {};
    }
    return describeMonitors(facts);
}

void X11DisplayService::setObserver(std::weak_ptr<ScreenChangeObserver> observer) {
    notifier_->setObserver(std::move(observer));
}

bool X11DisplayService::watching() const {
    return watcher_ && watcher_->running();
}

}  // namespace varelo
