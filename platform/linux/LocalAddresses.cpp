/*
 * Lists the machine's addresses as text, taken from interfaces that are up and not loopback. IPv4
 * and IPv6 are gathered separately so that all IPv4 addresses come first, each family in the
 * system's order. If the system list cannot be had, the result is empty.
 */
#include "varelo/platform/LocalAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>

namespace varelo {
namespace {

bool linkLocal(const in6_addr& address) {
    // Tests for fe80::/10: the second byte counts only with its top two bits, so 0xbf & 0xc0 =
    // 0x80 matches while 0xc0 does not. Such addresses need an interface zone, which inet_ntop
    // does not write.
    return address.s6_addr[0] == 0xfe && (address.s6_addr[1] & 0xc0) == 0x80;
}

}  // namespace

std::vector<std::string> localAddresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return {};
    }
    std::vector<std::string> ipv4;
    std::vector<std::string> ipv6;
    std::array<char, INET6_ADDRSTRLEN> text{};
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test must come first.
        if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0 ||
            (entry->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        if (entry->ifa_addr->sa_family == AF_INET) {
            const auto& address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
            if (::inet_ntop(AF_INET, &address, text.data(), text.size()) != nullptr) {
                ipv4.emplace_back(text.data());
            }
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto& address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
            if (!linkLocal(address) && !IN6_IS_ADDR_LOOPBACK(&address) &&
                ::inet_ntop(AF_INET6, &address, text.data(), text.size()) != nullptr) {
                ipv6.emplace_back(text.data());
            }
        }
    }
    ::freeifaddrs(list);
    // One interface may carry an address twice (an alias); say it once.
    std::vector<std::string> all;
    for (auto* family : {&ipv4, &ipv6}) {
        for (auto& address : *family) {
            if (std::find(all.begin(), all.end(), address) == all.end()) {
                all.push_back(std::move(address));
            }
        }
    }
    return all;
}

}  // namespace varelo
