#include "KnownHosts.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "HostNames.h"
#include "varelo/platform/PrivateFile.h"
#include "varelo/platform/XdgPaths.h"

namespace varelo::remote {
namespace {

std::optional<KnownHost> hostFrom(const nlohmann::json& entry) {
    if (!entry.is_object()) {
        return std::nullopt;
    }
    const auto text = [&](const char* key) -> std::optional<std::string> {
        const auto found = entry.find(key);
        return found != entry.end() && found->is_string() ? std::optional(found->get<std::string>())
                                                          : std::nullopt;
    };
    const auto hostID = text("macID");
    const auto name = text("name");
    const auto address = text("address");
    const auto parsed = address ? HostAddress::parse(*address) : std::nullopt;
    if (!hostID || hostID->empty() || !name || !parsed) {
        return std::nullopt;
    }
    return KnownHost{*hostID, *name, *parsed};
}

}  // namespace

std::filesystem::path KnownHosts::defaultPath() {
    return xdgConfigHome() / "varelo-remote" / "hosts.json";
}

std::string KnownHosts::encode(const std::vector<KnownHost>& hosts) {
    auto list = nlohmann::json::array();
    for (const auto& host : hosts) {
        list.push_back(
            {{"macID", host.hostID}, {"name", host.name}, {"address", host.address.text()}});
    }
    return nlohmann::json{{"hosts", list}}.dump(2) + "\n";
}

Result<KnownHosts, std::string> KnownHosts::load(const std::filesystem::path& file) {
    const auto contents = PrivateFile::read(file);
    if (!contents) {
        return fail(fmt::format("cannot read {}: {}", file.string(), contents.error().message()));
    }
    KnownHosts known;
    if (!*contents) {
        return known;
    }
    const auto json = nlohmann::json::parse(**contents, nullptr, false);
    const auto list = json.is_object() ? json.find("hosts") : json.end();
    if (!json.is_object() || list == json.end() || !list->is_array()) {
        return fail(fmt::format("{} is damaged; move it away and pair again", file.string()));
    }
    for (const auto& entry : *list) {
        auto host = hostFrom(entry);
        if (!host) {
            return fail(fmt::format("{} is damaged; move it away and pair again", file.string()));
        }
        if (!known.withID(host->hostID)) {
            known.hosts_.push_back(std::move(*host));
        }
    }
    return known;
}

Result<void, std::string> KnownHosts::remember(const std::filesystem::path& file,
                                               const KnownHost& host) {
    auto known = VARELO_TRY(load(file));
    auto& hosts = known.hosts_;
    std::erase_if(hosts, [&](const KnownHost& entry) { return entry.hostID == host.hostID; });
    hosts.insert(hosts.begin(), host);
    if (const auto written = PrivateFile::write(file, encode(hosts)); !written) {
        return fail(fmt::format("cannot write {}: {}", file.string(), written.error().message()));
    }
    return {};
}

const KnownHost* KnownHosts::find(std::string_view nameOrID) const {
    for (const auto& host : hosts_) {
        if (host.name == nameOrID || host.hostID == nameOrID) {
            return &host;
        }
    }
    const KnownHost* match = nullptr;
    for (const auto& host : hosts_) {
        if (sameIgnoringCase(host.name, nameOrID)) {
            if (match) {
                return nullptr;  // two hosts differ only in case: say which exactly
            }
            match = &host;
        }
    }
    return match;
}

const KnownHost* KnownHosts::withID(std::string_view hostID) const {
    const auto found = std::find_if(hosts_.begin(), hosts_.end(),
                                    [&](const KnownHost& host) { return host.hostID == hostID; });
    return found == hosts_.end() ? nullptr : &*found;
}

const KnownHost* KnownHosts::at(const HostAddress& address) const {
    const auto found = std::find_if(hosts_.begin(), hosts_.end(),
                                    [&](const KnownHost& host) { return host.address == address; });
    return found == hosts_.end() ? nullptr : &*found;
}

}  // namespace varelo::remote
