// The desktop's side of the portal for tests: the back-end that
// xdg-desktop-portal hands RemoteDesktop requests to, in place of GNOME's
// dialog. It owns org.freedesktop.impl.portal.desktop.varelotest on the
// session bus (tests/env/with-portal names it in its .portal file), answers
// each request as a test told it (granted by default), records every call,
// and closes its sessions when told: the desktop taking consent back.
//
// Tests talk to it at /io/varelo/test, interface io.varelo.test.Backend:
//   SetAnswer(s method, u response)  how CreateSession, SelectDevices or
//                                    Start answers from now on (0, 1, 2)
//   Calls() -> as                     the requests so far, in order
//   Keys() -> a(iu)                   the keysyms pressed (1) and released (0)
//   CloseSessions()                   closes every open session

#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr const char* busName = "org.freedesktop.impl.portal.desktop.varelotest";
constexpr const char* remoteDesktop = "org.freedesktop.impl.portal.RemoteDesktop";
constexpr const char* sessionInterface = "org.freedesktop.impl.portal.Session";
constexpr const char* control = "io.varelo.test.Backend";

using Options = std::map<std::string, sdbus::Variant>;
using Answer = std::tuple<std::uint32_t, Options>;

class Backend {
public:
    explicit Backend(sdbus::IConnection& connection)
        : connection_(connection),
          portal_(sdbus::createObject(connection, "/org/freedesktop/portal/desktop")),
          control_(sdbus::createObject(connection, "/io/varelo/test")) {
        portal_->registerMethod("CreateSession")
            .onInterface(remoteDesktop)
            .implementedAs([this](const sdbus::ObjectPath&, const sdbus::ObjectPath& session,
                                  const std::string&,
                                  const Options&) { return createSession(session); });
        portal_->registerMethod("SelectDevices")
            .onInterface(remoteDesktop)
            .implementedAs([this](const sdbus::ObjectPath&, const sdbus::ObjectPath&,
                                  const std::string&, const Options& options) {
                devices_ = 0;
                if (auto types = options.find("types"); types != options.end()) {
                    devices_ = types->second.get<std::uint32_t>();
                }
                return answer("SelectDevices", {});
            });
        portal_->registerMethod("Start")
            .onInterface(remoteDesktop)
            .implementedAs([this](const sdbus::ObjectPath&, const sdbus::ObjectPath&,
                                  const std::string&, const std::string&, const Options&) {
                return answer("Start", {{"devices", sdbus::Variant(devices_)}});
            });
        portal_->registerMethod("NotifyKeyboardKeysym")
            .onInterface(remoteDesktop)
            .implementedAs([this](const sdbus::ObjectPath&, const Options&, std::int32_t keysym,
                                  std::uint32_t state) { keys_.emplace_back(keysym, state); });
        portal_->registerProperty("AvailableDeviceTypes").onInterface(remoteDesktop).withGetter([] {
            return std::uint32_t{7};
        });
        portal_->registerProperty("version").onInterface(remoteDesktop).withGetter([] {
            return std::uint32_t{1};
        });
        portal_->finishRegistration();

        control_->registerMethod("SetAnswer")
            .onInterface(control)
            .implementedAs([this](const std::string& method, std::uint32_t response) {
                answers_[method] = response;
            });
        control_->registerMethod("Calls").onInterface(control).implementedAs(
            [this] { return calls_; });
        control_->registerMethod("Keys").onInterface(control).implementedAs([this] {
            std::vector<sdbus::Struct<std::int32_t, std::uint32_t>> keys;
            for (const auto& [keysym, state] : keys_) {
                keys.emplace_back(keysym, state);
            }
            return keys;
        });
        control_->registerMethod("CloseSessions").onInterface(control).implementedAs([this] {
            for (auto& [path, session] : sessions_) {
                session->emitSignal("Closed").onInterface(sessionInterface);
                closed_.push_back(std::move(session));
            }
            sessions_.clear();
        });
        control_->finishRegistration();
    }

private:
    Answer createSession(const sdbus::ObjectPath& path) {
        Answer result = answer("CreateSession", {});
        if (std::get<0>(result) == 0) {
            auto session = sdbus::createObject(connection_, path);
            session->registerMethod("Close")
                .onInterface(sessionInterface)
                .implementedAs([this, path] {
                    calls_.push_back("Close");
                    // Kept until the end: this runs inside the object.
                    if (auto open = sessions_.find(path); open != sessions_.end()) {
                        closed_.push_back(std::move(open->second));
                        sessions_.erase(open);
                    }
                });
            session->registerSignal("Closed").onInterface(sessionInterface);
            session->finishRegistration();
            sessions_[path] = std::move(session);
        }
        return result;
    }

    Answer answer(const std::string& method, Options results) {
        calls_.push_back(method);
        const std::uint32_t response = answers_.count(method) != 0 ? answers_[method] : 0;
        return {response, response == 0 ? std::move(results) : Options{}};
    }

    sdbus::IConnection& connection_;
    std::unique_ptr<sdbus::IObject> portal_;
    std::unique_ptr<sdbus::IObject> control_;
    std::map<std::string, std::unique_ptr<sdbus::IObject>> sessions_;
    std::vector<std::unique_ptr<sdbus::IObject>> closed_;
    std::map<std::string, std::uint32_t> answers_;
    std::vector<std::string> calls_;
    std::vector<std::pair<std::int32_t, std::uint32_t>> keys_;
    std::uint32_t devices_ = 0;
};

}  // namespace

int main() {
    try {
        auto connection = sdbus::createSessionBusConnection(busName);
        Backend backend(*connection);
        connection->enterEventLoop();
    } catch (const sdbus::Error& error) {
        std::fprintf(stderr, "portal-test-backend: %s\n", error.what());
        return 1;
    }
    return 0;
}
