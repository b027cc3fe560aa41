#include "varelo/platform/portal/DesktopPortal.h"

#include <sdbus-c++/sdbus-c++.h>

#include <utility>
#include <vector>

#include "varelo/base/Log.h"

namespace varelo {
namespace {

constexpr Logger log{"portal"};
constexpr const char* requestInterface = "org.freedesktop.portal.Request";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";

PortalResponse responseOf(std::uint32_t code) {
    switch (code) {
        case 0:
            return PortalResponse::granted;
        case 1:
            return PortalResponse::cancelled;
        default:
            return PortalResponse::failed;
    }
}

// The unique name as the portal writes it in object paths: ":1.42" → "1_42".
std::string senderInPath(const std::string& uniqueName) {
    std::string sender = uniqueName.starts_with(':') ? uniqueName.substr(1) : uniqueName;
    for (char& c : sender) {
        if (c == '.') {
            c = '_';
        }
    }
    return sender;
}

}  // namespace

// One request waiting for its Response: the proxies listening on its
// Request object (the predicted path and, from an older portal, the one it
// answered), and what to do with the answer.
struct DesktopPortal::Pending {
    std::vector<std::unique_ptr<sdbus::IProxy>> listeners;
    AnswerHandler done;
};

Result<std::shared_ptr<DesktopPortal>, DesktopPortal::Error> DesktopPortal::connect(
    Executor& main, std::chrono::milliseconds probeTime) {
    std::unique_ptr<sdbus::IConnection> connection;
    try {
        connection = sdbus::createSessionBusConnection();
    } catch (const sdbus::Error& error) {
        log.error("no session bus to reach the desktop portal on: {}", error.getMessage());
        return fail(Error::noBus);
    }
    auto portal =
        std::make_shared<DesktopPortal>(Passkey{}, main, std::move(connection), probeTime);
    // Peer.Ping answers from the portal itself, or at once from the bus when
    // nobody owns the name; a bus that has to start the portal first makes
    // us wait for the probe time at most.
    try {
        auto ping = portal->portal_->createMethodCall("org.freedesktop.DBus.Peer", "Ping");
        portal->portal_->callMethod(ping, probeTime);
    } catch (const sdbus::Error& error) {
        const std::string& name = error.getName();
        if (name == "org.freedesktop.DBus.Error.NoReply" ||
            name == "org.freedesktop.DBus.Error.Timeout" || name == "System.Error.ETIMEDOUT") {
            log.error("the desktop portal did not answer within {} ms", probeTime.count());
            return fail(Error::notAnswering);
        }
        log.info("no desktop portal on the session bus ({})", name);
        return fail(Error::noPortal);
    }
    portal->watchOwner();
    portal->connection_->enterEventLoopAsync();
    return portal;
}

bool DesktopPortal::offers(const std::string& interface, std::chrono::milliseconds probeTime) {
    try {
        auto connection = sdbus::createSessionBusConnection();
        auto proxy = sdbus::createProxy(*connection, std::string(busName), std::string(objectPath));
        auto get = proxy->createMethodCall(propertiesInterface, "Get");
        get << interface << std::string("version");
        auto reply = proxy->callMethod(get, probeTime);
        sdbus::Variant value;
        reply >> value;
        return value.get<std::uint32_t>() > 0;
    } catch (const sdbus::Error& error) {
        log.info("no {} on the session bus ({})", interface, error.getName());
        return false;
    }
}

DesktopPortal::DesktopPortal(Passkey, Executor& main,
                             std::unique_ptr<sdbus::IConnection> connection,
                             std::chrono::milliseconds probeTime)
    : main_(main),
      connection_(std::move(connection)),
      probeTime_(probeTime),
      sender_(senderInPath(connection_->getUniqueName())),
      portal_(sdbus::createProxy(*connection_, std::string(busName), std::string(objectPath))) {}

DesktopPortal::~DesktopPortal() {
    // The thread stops before the proxies its handlers belong to go. Those
    // handlers reach the main executor without taking a share of the portal,
    // so the last share is never dropped on the thread this joins.
    connection_->leaveEventLoop();
}

void DesktopPortal::watchOwner() {
    try {
        bus_ = sdbus::createProxy(*connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        bus_->uponSignal("NameOwnerChanged")
            .onInterface("org.freedesktop.DBus")
            .call([weak = weak_from_this(), &main = main_](
                      const std::string& name, const std::string&, const std::string& newOwner) {
                if (name != busName || !newOwner.empty()) {
                    return;
                }
                main.post([weak] {
                    if (auto portal = weak.lock()) {
                        portal->vanished();
                    }
                });
            });
        bus_->finishRegistration();
    } catch (const sdbus::Error& error) {
        log.error("cannot watch the desktop portal on the bus: {}", error.getMessage());
    }
}

void DesktopPortal::addVanishedHandler(std::weak_ptr<void> owner, std::function<void()> vanished) {
    std::erase_if(vanishedHandlers_, [](const auto& handler) { return handler.first.expired(); });
    vanishedHandlers_.emplace_back(std::move(owner), std::move(vanished));
}

void DesktopPortal::vanished() {
    log.error("the desktop portal left the session bus");
    while (!pending_.empty()) {
        answer(pending_.begin()->first, {});
    }
    auto handlers = std::move(vanishedHandlers_);
    vanishedHandlers_.clear();
    for (auto& [owner, handler] : handlers) {
        if (!owner.expired()) {
            handler();
        }
    }
}

std::uint32_t DesktopPortal::version(const std::string& interface) {
    if (const auto known = versions_.find(interface); known != versions_.end()) {
        return known->second;
    }
    std::uint32_t version = 0;
    try {
        auto get = portal_->createMethodCall(propertiesInterface, "Get");
        get << interface << std::string("version");
        auto reply = portal_->callMethod(get, probeTime_);
        sdbus::Variant value;
        reply >> value;
        version = value.get<std::uint32_t>();
    } catch (const sdbus::Error& error) {
        log.info("the desktop portal offers no {} ({})", interface, error.getName());
    }
    versions_[interface] = version;
    return version;
}

std::string DesktopPortal::newToken() {
    return "varelo" + std::to_string(++tokens_);
}

std::string DesktopPortal::requestPath(std::string_view token) const {
    return std::string(objectPath) + "/request/" + sender_ + "/" + std::string(token);
}

std::string DesktopPortal::sessionPath(std::string_view token) const {
    return std::string(objectPath) + "/session/" + sender_ + "/" + std::string(token);
}

void DesktopPortal::request(const std::string& interface, const std::string& method,
                            const Arguments& arguments, PortalOptions options, AnswerHandler done) {
    const std::string token = newToken();
    pending_[token] = std::make_unique<Pending>(Pending{{}, std::move(done)});
    const std::string predicted = requestPath(token);
    try {
        listen(token, predicted);
        options["handle_token"] = sdbus::Variant(token);
        auto call = portal_->createMethodCall(interface, method);
        if (arguments) {
            arguments(call);
        }
        call << options;
        std::weak_ptr<DesktopPortal> weak = weak_from_this();
        portal_->callMethod(
            call,
            [weak, &main = main_, token, predicted, method](sdbus::MethodReply& reply,
                                                            const sdbus::Error* error) {
                if (error != nullptr) {
                    log.error("the desktop portal refused {}: {} {}", method, error->getName(),
                              error->getMessage());
                    main.post([weak, token] {
                        if (auto portal = weak.lock()) {
                            portal->answer(token, {});
                        }
                    });
                    return;
                }
                sdbus::ObjectPath handle;
                reply >> handle;
                if (handle == predicted) {
                    return;
                }
                // A portal older than handle tokens: listen where it said,
                // from the main executor, which owns the pending requests.
                main.post([weak, token, path = std::string(handle)] {
                    if (auto portal = weak.lock()) {
                        portal->listen(token, path);
                    }
                });
            },
            std::chrono::microseconds(std::chrono::seconds(25)));
    } catch (const sdbus::Error& error) {
        log.error("could not ask the desktop portal for {}: {}", method, error.getMessage());
        main_.post([weak = weak_from_this(), token] {
            if (auto portal = weak.lock()) {
                portal->answer(token, {});
            }
        });
    }
}

void DesktopPortal::listen(const std::string& token, const std::string& path) {
    const auto found = pending_.find(token);
    if (found == pending_.end()) {
        return;
    }
    auto proxy = sdbus::createProxy(*connection_, std::string(busName), path);
    std::weak_ptr<DesktopPortal> weak = weak_from_this();
    proxy->registerSignalHandler(
        requestInterface, "Response", [weak, &main = main_, token](sdbus::Signal& signal) {
            std::uint32_t code = 2;
            PortalOptions results;
            try {
                signal >> code >> results;
            } catch (const sdbus::Error& error) {
                log.error("a malformed answer from the desktop portal: {}", error.getMessage());
            }
            main.post(
                [weak, token, answer = Answer{responseOf(code), std::move(results)}]() mutable {
                    if (auto portal = weak.lock()) {
                        portal->answer(token, std::move(answer));
                    }
                });
        });
    proxy->finishRegistration();
    found->second->listeners.push_back(std::move(proxy));
}

void DesktopPortal::answer(const std::string& token, Answer answer) {
    const auto found = pending_.find(token);
    if (found == pending_.end()) {
        return;  // answered already
    }
    AnswerHandler done = std::move(found->second->done);
    pending_.erase(found);
    if (done) {
        done(std::move(answer));
    }
}

void DesktopPortal::send(const std::string& interface, const std::string& method,
                         const Arguments& arguments, std::function<void(bool)> done) {
    const auto finish = [weak = weak_from_this(), &main = main_, done](bool ok) {
        if (!done) {
            return;
        }
        main.post([weak, done, ok] {
            if (weak.lock()) {
                done(ok);
            }
        });
    };
    try {
        auto call = portal_->createMethodCall(interface, method);
        if (arguments) {
            arguments(call);
        }
        portal_->callMethod(
            call,
            [method, finish](sdbus::MethodReply&, const sdbus::Error* error) {
                if (error != nullptr) {
                    log.error("the desktop portal refused {}: {} {}", method, error->getName(),
                              error->getMessage());
                }
                finish(error == nullptr);
            },
            std::chrono::microseconds(std::chrono::seconds(25)));
    } catch (const sdbus::Error& error) {
        log.error("could not send {} to the desktop portal: {}", method, error.getMessage());
        finish(false);
    }
}

}  // namespace varelo
