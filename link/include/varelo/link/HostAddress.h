#pragma once

// Where a host listens: a name or a numeric address, and a TCP port. Its
// text form is "name:port", "192.0.2.7:port" or "[2001:db8::7]:port"; an
// IPv6 address keeps its zone ("fe80::1%eth0") inside the brackets.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varelo {

struct HostAddress {
    std::string host;  // a name, or a numeric address without brackets
    std::uint16_t port = 0;

    // The text form; IPv6 addresses in brackets.
    [[nodiscard]] std::string text() const;

    // Reads the text form: a non-empty host without spaces, then ":" and a
    // port of 1 to 65535 in decimal digits. An IPv6 address needs its
    // brackets, or its last group could not be told from the port. None for
    // anything else.
    [[nodiscard]] static std::optional<HostAddress> parse(std::string_view text);
    // A port alone: 1 to 65535 in at most five decimal digits.
    [[nodiscard]] static std::optional<std::uint16_t> parsePort(std::string_view text);

    auto operator<=>(const HostAddress&) const = default;
};

}  // namespace varelo
