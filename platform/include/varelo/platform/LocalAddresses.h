#pragma once

// The addresses a phone on the same network can type to reach this
// computer: those of every interface that is up, except the loopback.
// IPv4 first, then IPv6. Link-local IPv6 addresses (fe80::/10) are left
// out: they work only with the name of an interface appended, and that
// name is the phone's, which this computer cannot know.

#include <string>
#include <vector>

namespace varelo {

// In the system's textual form ("192.168.1.20", "2001:db8::5"); empty when
// the system does not say.
[[nodiscard]] std::vector<std::string> localAddresses();

}  // namespace varelo
