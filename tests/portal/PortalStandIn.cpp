#include "PortalStandIn.h"

#include <fmt/format.h>

#include <tuple>

namespace varelo::test {
namespace {

constexpr const char* remoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* base = "/org/freedesktop/portal/desktop";

}  // namespace

PortalStandIn::PortalStandIn()
    : connection_(sdbus::createSessionBusConnection("org.freedesktop.portal.Desktop")),
      portal_(sdbus::createObject(*connection_, base)) {
    portal_->registerMethod("CreateSession")
        .onInterface(remoteDesktop)
        .implementedAs([this](sdbus::Result<sdbus::ObjectPath>&& result, Options options) {
            const std::string request = pathFor("request", options, "handle_token");
            const std::string session = pathFor("session", options, "session_handle_token");
            result.returnResults(sdbus::ObjectPath(request));
            respond(request, 0, {{"session_handle", sdbus::Variant(session)}});
        });
    portal_->registerMethod("SelectDevices")
        .onInterface(remoteDesktop)
        .implementedAs(
            [this](sdbus::Result<sdbus::ObjectPath>&& result, sdbus::ObjectPath, Options options) {
                const std::string request = pathFor("request", options, "handle_token");
                {
                    std::lock_guard lock(mutex_);
                    pendingToken_.reset();
                    if (auto token = options.find("restore_token"); token != options.end()) {
                        pendingToken_ = token->second.get<std::string>();
                    }
                    received_.push_back(pendingToken_.value_or(""));
                    persistMode_.reset();
                    if (auto mode = options.find("persist_mode"); mode != options.end()) {
                        persistMode_ = mode->second.get<std::uint32_t>();
                    }
                }
                result.returnResults(sdbus::ObjectPath(request));
                respond(request, 0, {});
            });
    portal_->registerMethod("Start")
        .onInterface(remoteDesktop)
        .implementedAs([this](sdbus::Result<sdbus::ObjectPath>&& result, sdbus::ObjectPath,
                              std::string, Options options) {
            const std::string request = pathFor("request", options, "handle_token");
            std::uint32_t response = 0;
            std::string token;
            {
                std::lock_guard lock(mutex_);
                if (pendingToken_ && rejected_.count(*pendingToken_) != 0) {
                    response = 2;
                } else if (pendingToken_ && valid_.count(*pendingToken_) != 0) {
                    token = *pendingToken_;
                } else {
                    ++dialogs_;
                    response = refuse_ ? 1 : 0;
                    token = fmt::format("6f1c2a9e-0b7d-4e3a-9c55-{:012x}", issued_.size() + 1);
                    if (response == 0) {
                        issued_.push_back(token);
                        valid_.insert(token);
                    }
                }
            }
            result.returnResults(sdbus::ObjectPath(request));
            Options results;
            if (response == 0) {
                results = {{"devices", sdbus::Variant(std::uint32_t{1})},
                           {"restore_token", sdbus::Variant(token)}};
            }
            respond(request, response, std::move(results));
        });
    portal_->registerMethod("NotifyKeyboardKeysym")
        .onInterface(remoteDesktop)
        .implementedAs([](sdbus::ObjectPath, Options, std::int32_t, std::uint32_t) {});
    portal_->registerProperty("version").onInterface(remoteDesktop).withGetter([] {
        return std::uint32_t{2};
    });
    portal_->finishRegistration();
    connection_->enterEventLoopAsync();
}

PortalStandIn::~PortalStandIn() {
    connection_->leaveEventLoop();
}

std::string PortalStandIn::pathFor(const std::string& kind, const Options& options,
                                   const char* key) {
    std::string sender = portal_->getCurrentlyProcessedMessage()->getSender();
    sender.erase(0, 1);
    for (char& c : sender) {
        c = c == '.' ? '_' : c;
    }
    const auto token = options.find(key);
    return fmt::format("{}/{}/{}/{}", base, kind, sender,
                       token != options.end() ? token->second.get<std::string>() : "none");
}

void PortalStandIn::respond(const std::string& requestPath, std::uint32_t response,
                            Options results) {
    auto request = sdbus::createObject(*connection_, requestPath);
    request->registerSignal("Response")
        .onInterface("org.freedesktop.portal.Request")
        .withParameters<std::uint32_t, Options>();
    request->finishRegistration();
    request->emitSignal("Response")
        .onInterface("org.freedesktop.portal.Request")
        .withArguments(response, results);
    requests_.push_back(std::move(request));
}

void PortalStandIn::reject(const std::string& token) {
    std::lock_guard lock(mutex_);
    rejected_.insert(token);
}

void PortalStandIn::refuseDialogs() {
    std::lock_guard lock(mutex_);
    refuse_ = true;
}

int PortalStandIn::dialogs() const {
    std::lock_guard lock(mutex_);
    return dialogs_;
}

std::vector<std::string> PortalStandIn::tokensReceived() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::optional<std::uint32_t> PortalStandIn::lastPersistMode() const {
    std::lock_guard lock(mutex_);
    return persistMode_;
}

std::vector<std::string> PortalStandIn::issued() const {
    std::lock_guard lock(mutex_);
    return issued_;
}

}  // namespace varelo::test
