#pragma once

// The tests' own portal back-end (portal-test-backend.cpp) as a test sees
// it, on the session bus that tests/env/with-portal starts.

#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "varelo/platform/portal/DesktopPortal.h"

namespace varelo::test {

// The test back-end (tests/portal/portal-test-backend.cpp), told and asked
// over its own connection.
class PortalTestBackend {
public:
    // A keysym and whether it was pressed (1) or released (0).
    using Key = std::pair<std::int32_t, std::uint32_t>;

    PortalTestBackend()
        : connection_(sdbus::createSessionBusConnection()),
          proxy_(sdbus::createProxy(*connection_, "org.freedesktop.impl.portal.desktop.varelotest",
                                    "/io/varelo/test")) {}

    void answer(const std::string& method, PortalResponse response) {
        proxy_->callMethod("SetAnswer")
            .onInterface(interface)
            .withArguments(method, static_cast<std::uint32_t>(response));
    }
    std::vector<std::string> calls() {
        std::vector<std::string> calls;
        proxy_->callMethod("Calls").onInterface(interface).storeResultsTo(calls);
        return calls;
    }
    std::vector<Key> keys() {
        std::vector<sdbus::Struct<std::int32_t, std::uint32_t>> keys;
        proxy_->callMethod("Keys").onInterface(interface).storeResultsTo(keys);
        std::vector<Key> plain;
        for (const auto& key : keys) {
            plain.emplace_back(key.get<0>(), key.get<1>());
        }
        return plain;
    }
    void closeSessions() { proxy_->callMethod("CloseSessions").onInterface(interface); }

private:
    static constexpr const char* interface = "io.varelo.test.Backend";
    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IProxy> proxy_;
};

}  // namespace varelo::test
