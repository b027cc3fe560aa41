#include "varelo/platform/MonitorFacts.h"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <set>
#include <string_view>
#include <tuple>

namespace varelo {
namespace {

std::uint32_t fnv1a32(std::string_view bytes) {
    std::uint32_t hash = 2166136261u;
    for (const char c : bytes) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}

// The connectors of laptop panels and other built-in screens: "eDP-1",
// "LVDS1", "DSI-1", spelled in either case by different drivers.
bool builtInConnector(std::string_view connector) {
    for (const std::string_view prefix : {"edp", "lvds", "dsi"}) {
        if (connector.size() >= prefix.size() &&
            std::equal(prefix.begin(), prefix.end(), connector.begin(), [](char a, char b) {
                return a == std::tolower(static_cast<unsigned char>(b));
            })) {
            return true;
        }
    }
    return false;
}

// What names the same monitor from one run to the next.
std::string identityKey(const MonitorFacts& monitor) {
    if (monitor.origin == MonitorOrigin::user) {
        return "monitor:" + monitor.monitorName;
    }
    if (monitor.edid) {
        return "edid:" + monitor.edid->identity;
    }
    if (!monitor.make.empty() || !monitor.model.empty()) {
        // The connector too: two monitors of one model are two displays.
        return "output:" + monitor.connector + '\0' + monitor.make + '\0' + monitor.model;
    }
    if (!monitor.connector.empty()) {
        return "output:" + monitor.connector;
    }
    return "monitor:" + monitor.monitorName;
}

std::string displayName(const MonitorFacts& monitor, bool builtIn) {
    if (monitor.origin == MonitorOrigin::user) {
        return monitor.monitorName;
    }
    if (builtIn) {
        return "Built-in Display";
    }
    if (monitor.edid && !monitor.edid->name.empty()) {
        return monitor.edid->name;
    }
    if (!monitor.model.empty()) {
        return monitor.model;
    }
    return monitor.connector.empty() ? monitor.monitorName : monitor.connector;
}

// Monitors are taken in the order of (key, connector, name), which does not
// depend on the order RandR lists them in. The first of a key gets the hash
// of the key, so a monitor keeps its identifier when others come and go;
// two identical monitors (same EDID) are told apart by their connectors;
// whatever still collides, or is 0, is hashed again with a counter.
std::vector<std::uint32_t> identifiers(const std::vector<const MonitorFacts*>& monitors) {
    struct Entry {
        std::string key;
        std::string tiebreak;
    };
    std::vector<Entry> entries;
    for (const auto* monitor : monitors) {
        entries.push_back(
            {identityKey(*monitor), monitor->connector + '\0' + monitor->monitorName});
    }
    std::vector<std::size_t> order(monitors.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&entries](std::size_t a, std::size_t b) {
        return std::tie(entries[a].key, entries[a].tiebreak) <
               std::tie(entries[b].key, entries[b].tiebreak);
    });

    std::vector<std::uint32_t> ids(monitors.size());
    std::set<std::uint32_t> used;
    const std::string* previousKey = nullptr;
    for (const std::size_t index : order) {
        const Entry& entry = entries[index];
        const bool firstOfKey = previousKey == nullptr || *previousKey != entry.key;
        previousKey = &entry.key;
        const std::string seed = firstOfKey ? entry.key : entry.key + '\0' + entry.tiebreak;
        std::uint32_t id = fnv1a32(seed);
        for (int counter = 1; id == 0 || used.contains(id); ++counter) {
            id = fnv1a32(seed + '\0' + std::to_string(counter));
        }
        used.insert(id);
        ids[index] = id;
    }
    return ids;
}

}  // namespace

std::vector<DisplayDescription> describeMonitors(const std::vector<MonitorFacts>& monitors) {
    std::vector<const MonitorFacts*> shown;
    // A primary monitor that mirrors an earlier one makes that one primary.
    std::vector<bool> primary;
    for (const auto& monitor : monitors) {
        const auto earlier = std::find_if(
            shown.begin(), shown.end(),
            [&monitor](const MonitorFacts* other) { return other->bounds == monitor.bounds; });
        const bool isPrimary = monitor.role == MonitorRole::primary;
        if (earlier == shown.end()) {
            shown.push_back(&monitor);
            primary.push_back(isPrimary);
        } else if (isPrimary) {
            primary[earlier - shown.begin()] = true;
        }
    }

    const auto ids = identifiers(shown);
    const auto firstPrimary = std::find(primary.begin(), primary.end(), true);
    const std::size_t mainIndex =
        firstPrimary != primary.end() ? firstPrimary - primary.begin() : 0;

    std::vector<DisplayDescription> displays;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const MonitorFacts& monitor = *shown[i];
        const bool builtIn = builtInConnector(monitor.connector);
        displays.push_back({ids[i], displayName(monitor, builtIn), monitor.bounds, builtIn,
                            i == mainIndex, monitor.connector, monitor.scale});
    }
    return displays;
}

}  // namespace varelo
