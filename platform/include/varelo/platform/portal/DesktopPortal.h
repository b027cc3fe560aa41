#pragma once

// The XDG desktop portal (org.freedesktop.portal.Desktop at
// /org/freedesktop/portal/desktop) on the session bus: the front end through
// which a sandbox-minded desktop, GNOME's above all, lets a program type keys
// or capture the screen once its user agreed in the desktop's own dialog.
//
// A request that may show a dialog answers twice: at once with the path of
// a Request object, and much later (a person may take minutes) with that
// object's Response signal. The path is predictable from our unique name and
// a handle_token of ours, so we listen there *before* calling, and no answer
// is lost to a fast portal. Nothing here ever waits for a dialog.
//
// The connection's messages are read by sdbus-c++'s own thread, and every
// answer is handed to the main executor: handlers run there only, and a
// handler may hold a weak reference and find its owner gone. (sd-bus reads
// ahead into its own queue during any call, so a watch on its descriptor
// from our main loop would have to drain that queue after every call and
// keep a timer of its own for sd-bus's time-outs; its thread does both.)
//
// connect() and version() block for the bounded probe time: start-up only.
// Everything else is asynchronous, and used from the main executor only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "varelo/base/Executor.h"
#include "varelo/base/Result.h"

namespace sdbus {
class IConnection;
class IProxy;
class MethodCall;
class Variant;
}  // namespace sdbus

namespace varelo {

// How the user (or the desktop) answered a request.
enum class PortalResponse {
    granted,    // 0: the user agreed
    cancelled,  // 1: the user said no, or closed the dialog
    failed,     // 2, or any other answer: the portal could not ask
};

// The vardict the portal's methods take and answer.
using PortalOptions = std::map<std::string, sdbus::Variant>;

class DesktopPortal : public std::enable_shared_from_this<DesktopPortal> {
    struct Passkey {};

public:
    static constexpr std::string_view busName = "org.freedesktop.portal.Desktop";
    static constexpr std::string_view objectPath = "/org/freedesktop/portal/desktop";
    static constexpr std::chrono::milliseconds defaultProbeTime{1000};

    enum class Error {
        noBus,         // no session bus to connect to
        noPortal,      // nobody owns the portal's name, and nobody starts it
        notAnswering,  // the portal took longer than the probe time
    };

    struct Answer {
        PortalResponse response = PortalResponse::failed;
        PortalOptions results;
    };
    using AnswerHandler = std::function<void(Answer)>;
    // Adds a method's arguments that come before its options.
    using Arguments = std::function<void(sdbus::MethodCall&)>;

    // Connects to the session bus and checks, within probeTime, that the
    // portal answers there. Blocks for that time at most.
    [[nodiscard]] static Result<std::shared_ptr<DesktopPortal>, Error> connect(
        Executor& main, std::chrono::milliseconds probeTime = defaultProbeTime);

    // Whether the session bus has a desktop portal that offers `interface`,
    // asked within probeTime (a bus without the portal answers at once).
    // Blocks for that time at most; for the choice made at start-up.
    [[nodiscard]] static bool offers(const std::string& interface,
                                     std::chrono::milliseconds probeTime = defaultProbeTime);

    DesktopPortal(Passkey, Executor& main, std::unique_ptr<sdbus::IConnection> connection,
                  std::chrono::milliseconds probeTime);
    ~DesktopPortal();
    DesktopPortal(const DesktopPortal&) = delete;
    DesktopPortal& operator=(const DesktopPortal&) = delete;

    // The `version` property of one of the portal's interfaces; 0 when the
    // portal does not offer that interface (or does not answer within the
    // probe time). Blocks; the answer is kept, so only the first call does.
    [[nodiscard]] std::uint32_t version(const std::string& interface);

    // Calls `method` of `interface` with `arguments` and then `options`,
    // to which a handle_token of ours is added, and hands the Request's
    // Response to `done` on the main executor. A call the portal refuses
    // outright answers `failed`, on the main executor too. `done` runs at
    // most once, never after the portal is destroyed.
    void request(const std::string& interface, const std::string& method,
                 const Arguments& arguments, PortalOptions options, AnswerHandler done);
    // Calls a method that answers at once (NotifyKeyboardKeysym, say) with
    // all of its arguments; a refusal is logged. `done` learns, on the main
    // executor, whether it was taken. The portal handles each call on a
    // thread of its own, so calls sent without waiting for `done` may
    // overtake each other.
    void send(const std::string& interface, const std::string& method, const Arguments& arguments,
              std::function<void(bool taken)> done = {});

    // A fresh token for a handle_token or session_handle_token.
    [[nodiscard]] std::string newToken();
    // Where the portal puts a Request or Session object made with a token.
    [[nodiscard]] std::string requestPath(std::string_view token) const;
    [[nodiscard]] std::string sessionPath(std::string_view token) const;

    // Tells `vanished`, on the main executor, when the portal leaves the
    // bus (it ended or crashed): its sessions are gone with it. Requests
    // still waiting then answer `failed`.
    void addVanishedHandler(std::weak_ptr<void> owner, std::function<void()> vanished);

    [[nodiscard]] Executor& executor() const { return main_; }
    [[nodiscard]] sdbus::IConnection& connection() const { return *connection_; }

private:
    struct Pending;

    void listen(const std::string& token, const std::string& path);
    void answer(const std::string& token, Answer answer);
    void watchOwner();
    void vanished();

    Executor& main_;
    std::unique_ptr<sdbus::IConnection> connection_;
    std::chrono::milliseconds probeTime_;
    std::string sender_;  // our unique name, as the portal writes it in paths
    std::unique_ptr<sdbus::IProxy> portal_;
    std::map<std::string, std::uint32_t> versions_;
    std::map<std::string, std::unique_ptr<Pending>> pending_;  // by handle token
    std::unique_ptr<sdbus::IProxy> bus_;  // the bus itself, for NameOwnerChanged
    std::vector<std::pair<std::weak_ptr<void>, std::function<void()>>> vanishedHandlers_;
    std::uint64_t tokens_ = 0;
};

}  // namespace varelo
