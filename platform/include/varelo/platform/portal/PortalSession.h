#pragma once

// A session of the desktop portal (RemoteDesktop, ScreenCast): the object the
// portal made at the handle a CreateSession answered. The desktop may end it
// at any time (its user stopped the sharing, or the compositor went away):
// the Session's Closed signal, handed to `closed` on the main executor; so
// is the portal leaving the bus, which takes its sessions with it.
// close() ends it from our side; so does destroying it, and neither reports
// `closed`.
//
// Used from the main executor only.

#include <functional>
#include <memory>
#include <string>

namespace sdbus {
class IProxy;
}

namespace varelo {

class DesktopPortal;

class PortalSession : public std::enable_shared_from_this<PortalSession> {
    struct Passkey {};

public:
    [[nodiscard]] static std::shared_ptr<PortalSession> attach(
        std::shared_ptr<DesktopPortal> portal, std::string handle, std::function<void()> closed);

    PortalSession(Passkey, std::shared_ptr<DesktopPortal> portal, std::string handle,
                  std::function<void()> closed);
    ~PortalSession();
    PortalSession(const PortalSession&) = delete;
    PortalSession& operator=(const PortalSession&) = delete;

    [[nodiscard]] const std::string& handle() const { return handle_; }
    // False once the desktop closed it or we did.
    [[nodiscard]] bool isOpen() const { return open_; }
    void close();

private:
    void listen();
    void closedByDesktop();

    std::shared_ptr<DesktopPortal> portal_;
    std::string handle_;
    std::function<void()> closed_;
    std::unique_ptr<sdbus::IProxy> proxy_;
    bool open_ = true;
};

}  // namespace varelo
