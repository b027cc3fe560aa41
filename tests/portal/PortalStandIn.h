#pragma once

// A stand-in for the desktop portal's front end (org.freedesktop.portal.Desktop)
// whose RemoteDesktop is version 2, which keeps a permission until revoked
// and hands out restore tokens: Debian 12's portal (1.16) has version 1.
// It lives in the test process, on a connection and thread of its own, on
// the private bus of tests/env/with-portal --bus-only.
//
// Every Start without a token it accepts counts as a dialog the user
// agreed to, and answers a fresh token; a token it issued is taken without
// a dialog; a token a test marked rejected makes Start fail (2).

#include <sdbus-c++/sdbus-c++.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace varelo::test {

class PortalStandIn {
public:
    PortalStandIn();
    ~PortalStandIn();

    void reject(const std::string& token);
    // Every answer to a dialog, from now on, is the user's no.
    void refuseDialogs();

    [[nodiscard]] int dialogs() const;
    // The restore token each SelectDevices carried (empty: none), in order.
    [[nodiscard]] std::vector<std::string> tokensReceived() const;
    [[nodiscard]] std::optional<std::uint32_t> lastPersistMode() const;
    [[nodiscard]] std::vector<std::string> issued() const;

private:
    using Options = std::map<std::string, sdbus::Variant>;

    std::string pathFor(const std::string& kind, const Options& options, const char* key);
    void respond(const std::string& requestPath, std::uint32_t response, Options results);

    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IObject> portal_;
    std::vector<std::unique_ptr<sdbus::IObject>> requests_;
    mutable std::mutex mutex_;
    std::set<std::string> rejected_;
    std::set<std::string> valid_;
    std::vector<std::string> issued_;
    std::vector<std::string> received_;
    std::optional<std::string> pendingToken_;
    std::optional<std::uint32_t> persistMode_;
    bool refuse_ = false;
    int dialogs_ = 0;
};

}  // namespace varelo::test
