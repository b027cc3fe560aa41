#pragma once

// Which host a command talks to, and where to dial it.
//
// A paired host is chosen by --host (its name or identity, a name DNS-SD
// announces, or ADDR:PORT), else it is the one used last. It is looked for
// on the network by its identity (the TXT "id" of its announcement) first,
// and its last address is tried after that. A host to pair with is an
// ADDR:PORT or a name DNS-SD announces.
//
// The network is searched through the function given, so that the choice
// can be tested without Avahi.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KnownHosts.h"
#include "varelo/base/Result.h"
#include "varelo/link/HostAddress.h"
#include "varelo/platform/ServiceBrowser.h"

namespace varelo::remote {

using Discovery = std::function<Result<std::vector<DiscoveredService>, std::string>()>;

struct PairedTarget {
    KnownHost host;
    // In the order to try them; never empty.
    std::vector<HostAddress> addresses;
};

struct PairingTarget {
    std::string name;  // to show
    HostAddress address;
    // The identity the host announces, when found by DNS-SD: a host that
    // answers with another one is refused.
    std::optional<std::string> hostID;
};

[[nodiscard]] Result<PairedTarget, std::string> choosePairedHost(
    const KnownHosts& known, const std::optional<std::string>& choice, const Discovery& discover);

[[nodiscard]] Result<PairingTarget, std::string> chooseHostToPair(const std::string& host,
                                                                  const Discovery& discover);

// The address DNS-SD resolved for a service.
[[nodiscard]] HostAddress addressOf(const DiscoveredService& service);

}  // namespace varelo::remote
