#include "HostFinder.h"

#include <algorithm>
#include <cctype>

#include "HostNames.h"

namespace varelo::remote {
namespace {

std::string idOf(const DiscoveredService& service) {
    const auto id = service.txt.find("id");
    return id == service.txt.end() ? "" : id->second;
}

// The service of that name: exactly, else the one alike but for case.
const DiscoveredService* named(const std::vector<DiscoveredService>& services,
                               std::string_view name) {
    for (const auto& service : services) {
        if (service.instance.name == name) {
            return &service;
        }
    }
    const DiscoveredService* match = nullptr;
    for (const auto& service : services) {
        if (sameIgnoringCase(service.instance.name, name)) {
            if (match) {
                return nullptr;
            }
            match = &service;
        }
    }
    return match;
}

std::vector<HostAddress> addressesFor(const KnownHost& host, const DiscoveredService* service) {
    std::vector<HostAddress> addresses;
    if (service) {
        addresses.push_back(addressOf(*service));
    }
    if (addresses.empty() || addresses.front() != host.address) {
        addresses.push_back(host.address);
    }
    return addresses;
}

std::string namesOf(const std::vector<DiscoveredService>& services) {
    std::string names;
    for (const auto& service : services) {
        names += (names.empty() ? "" : ", ") + service.instance.name;
    }
    return names;
}

}  // namespace

HostAddress addressOf(const DiscoveredService& service) {
    return {service.address, service.port};
}

Result<PairedTarget, std::string> choosePairedHost(const KnownHosts& known,
                                                   const std::optional<std::string>& choice,
                                                   const Discovery& discover) {
    if (known.empty()) {
        return fail(std::string(
            "not paired with any host; run varelo-remote pair HOST (varelo-remote discover "
            "lists the hosts nearby)"));
    }
    std::vector<KnownHost> candidates = known.hosts();
    if (choice) {
        if (const KnownHost* host = known.find(*choice)) {
            candidates = {*host};
        } else if (const auto address = HostAddress::parse(*choice)) {
            // Dialled as given: only its identity is needed.
            const KnownHost* there = known.at(*address);
            if (!there && known.hosts().size() == 1) {
                there = &known.hosts().front();
            }
            if (!there) {
                return fail("no paired host is known at " + *choice +
                            "; choose one by name with --host");
            }
            return PairedTarget{*there, {*address}};
        } else {
            // A name on the network, perhaps renamed since we paired.
            const auto services = discover();
            const DiscoveredService* service = services ? named(*services, *choice) : nullptr;
            if (!service) {
                return fail("host not found: " + *choice);
            }
            const KnownHost* paired = known.withID(idOf(*service));
            if (!paired) {
                return fail("not paired with " + *choice + "; run varelo-remote pair \"" + *choice +
                            "\"");
            }
            return PairedTarget{*paired, addressesFor(*paired, service)};
        }
    }
    // The candidates in the order they were last used: the first one on
    // the network wins; with none there, the last address of the first.
    if (const auto services = discover()) {
        for (const auto& candidate : candidates) {
            for (const auto& service : *services) {
                if (idOf(service) == candidate.hostID) {
                    return PairedTarget{candidate, addressesFor(candidate, &service)};
                }
            }
        }
    }
    return PairedTarget{candidates.front(), {candidates.front().address}};
}

Result<PairingTarget, std::string> chooseHostToPair(const std::string& host,
                                                    const Discovery& discover) {
    if (const auto address = HostAddress::parse(host)) {
        return PairingTarget{address->text(), *address, std::nullopt};
    }
    const auto services = discover();
    if (!services) {
        return fail("cannot look for " + host + " on the network. " + services.error() +
                    " Give the host as ADDR:PORT instead.");
    }
    const DiscoveredService* service = named(*services, host);
    if (!service) {
        return fail("host not found: " + host +
                    (services->empty() ? " (no Varelo host answers on the network)"
                                       : " (found: " + namesOf(*services) + ")"));
    }
    const std::string id = idOf(*service);
    return PairingTarget{service->instance.name, addressOf(*service),
                         id.empty() ? std::nullopt : std::optional(id)};
}

}  // namespace varelo::remote
