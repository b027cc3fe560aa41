// This computer's addresses as a phone would type them.

#include <gtest/gtest.h>

#include <asio/ip/address.hpp>

#include "varelo/platform/LocalAddresses.h"

namespace varelo {
namespace {

// Whatever networks this machine has: each address is one a phone on such a
// network could reach, IPv4 before IPv6, none twice.
TEST(LocalAddresses, NoLoopbackNoLinkLocalIpv4First) {
    const auto addresses = localAddresses();
    bool seenIpv6 = false;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        SCOPED_TRACE(addresses[i]);
        asio::error_code error;
        const auto address = asio::ip::make_address(addresses[i], error);
        ASSERT_FALSE(error);
        EXPECT_FALSE(address.is_loopback());
        EXPECT_FALSE(address.is_v6() && address.to_v6().is_link_local());
        EXPECT_FALSE(seenIpv6 && address.is_v4()) << "IPv4 comes first";
        seenIpv6 = seenIpv6 || address.is_v6();
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_NE(addresses[j], addresses[i]);
        }
    }
}

}  // namespace
}  // namespace varelo
