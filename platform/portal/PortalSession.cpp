#include "varelo/platform/portal/PortalSession.h"

#include <sdbus-c++/sdbus-c++.h>

#include <utility>

#include "varelo/base/Log.h"
#include "varelo/platform/portal/DesktopPortal.h"

namespace varelo {
namespace {

constexpr Logger log{"portal"};
constexpr const char* sessionInterface = "org.freedesktop.portal.Session";

}  // namespace

std::shared_ptr<PortalSession> PortalSession::attach(std::shared_ptr<DesktopPortal> portal,
                                                     std::string handle,
                                                     std::function<void()> closed) {
    auto session = std::make_shared<PortalSession>(Passkey{}, std::move(portal), std::move(handle),
                                                   std::move(closed));
    session->listen();
    session->portal_->addVanishedHandler(session, [weak = std::weak_ptr(session)] {
        if (auto self = weak.lock()) {
            self->closedByDesktop();
        }
    });
    return session;
}

PortalSession::PortalSession(Passkey, std::shared_ptr<DesktopPortal> portal, std::string handle,
                             std::function<void()> closed)
    : portal_(std::move(portal)), handle_(std::move(handle)), closed_(std::move(closed)) {}

PortalSession::~PortalSession() {
    close();
}

void PortalSession::listen() {
    try {
        proxy_ =
            sdbus::createProxy(portal_->connection(), std::string(DesktopPortal::busName), handle_);
        proxy_->registerSignalHandler(
            sessionInterface, "Closed",
            [weak = weak_from_this(), &executor = portal_->executor()](sdbus::Signal&) {
                executor.post([weak] {
                    if (auto self = weak.lock()) {
                        self->closedByDesktop();
                    }
                });
            });
        proxy_->finishRegistration();
    } catch (const sdbus::Error& error) {
        log.error("cannot follow the portal session {}: {}", handle_, error.getMessage());
    }
}

void PortalSession::closedByDesktop() {
    if (!open_) {
        return;
    }
    open_ = false;
    log.info("the desktop closed the portal session {}", handle_);
    if (closed_) {
        closed_();
    }
}

void PortalSession::close() {
    if (!open_) {
        return;
    }
    open_ = false;
    if (!proxy_) {
        return;
    }
    try {
        auto call = proxy_->createMethodCall(sessionInterface, "Close");
        call.dontExpectReply();
        proxy_->callMethod(call);
    } catch (const sdbus::Error& error) {
        log.error("could not close the portal session {}: {}", handle_, error.getMessage());
    }
}

}  // namespace varelo
