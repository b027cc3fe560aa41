#pragma once

// One resumed connection to a paired host, as the commands use it: dials
// the target's addresses in turn until one answers, resumes with the
// host's secret, and reports `ready` once the host's welcome and status
// are in. deliver() sends messages and then a ping: the host answers pings
// in order, after reading everything sent before, so its pong proves that
// the messages arrived.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HostFinder.h"
#include "varelo/base/IoExecutor.h"
#include "varelo/link/RemoteClient.h"

namespace varelo::remote {

// Why a link ended: words for people, and the link's error when it is one.
struct LinkFailure {
    std::string words;
    std::optional<RemoteClientError> error;
};

// Whether the host may answer a later dial: it went away or could not be
// reached; not when it turned us away or did not prove itself.
[[nodiscard]] bool hostMayComeBack(const LinkFailure& failure);

class HostLink final : public RemoteClientDelegate, public std::enable_shared_from_this<HostLink> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // How long the host may take with its welcome and status, and with
    // each pong.
    static constexpr auto answerLimit = std::chrono::seconds(10);

    struct Handlers {
        // Welcome and status arrived.
        std::function<void()> ready;
        // Every host message but the pongs that answer deliver().
        std::function<void(const ServerMessage&)> message;
        // Resumed at this address.
        std::function<void(const KnownHost&)> reached;
        // The end, unless close() asked for it.
        std::function<void(const LinkFailure&)> failed;
    };

    [[nodiscard]] static std::shared_ptr<HostLink> create(IoExecutor& loop, PairedTarget target,
                                                          ClientHandshake::Identity identity,
                                                          const SecretKey& secret,
                                                          Handlers handlers);
    HostLink(Passkey, IoExecutor& loop, PairedTarget target, ClientHandshake::Identity identity,
             const SecretKey& secret, Handlers handlers);

    void start();
    // Sends the messages in order; with `delivered`, a ping after them, and
    // `delivered` runs at its pong.
    void deliver(const std::vector<ClientMessage>& messages, std::function<void()> delivered);
    // Ends the connection; nothing more is reported.
    void close();

    [[nodiscard]] const std::optional<HostInfo>& host() const { return host_; }
    [[nodiscard]] const std::optional<PresentationStatus>& status() const { return status_; }
    // The host's name as its handshake gave it, else as we knew it.
    [[nodiscard]] const std::string& hostName() const { return hostName_; }

    // RemoteClientDelegate
    void connected(const std::string& hostID, const std::string& hostName) override;
    void received(const ServerMessage& message) override;
    void closed(const std::optional<RemoteClientError>& error) override;

private:
    void dial();
    void fail(LinkFailure failure);

    IoExecutor& loop_;
    const PairedTarget target_;
    const ClientHandshake::Identity identity_;
    const SecretKey secret_;
    Handlers handlers_;

    std::size_t addressIndex_ = 0;
    std::shared_ptr<RemoteClient> client_;
    bool resumed_ = false;
    bool ready_ = false;
    bool over_ = false;
    std::string hostName_;
    std::optional<HostInfo> host_;
    std::optional<PresentationStatus> status_;
    TimerHandle readyLimit_;
    struct Waiter {
        std::function<void()> delivered;
        TimerHandle limit;
    };
    std::deque<Waiter> waiters_;
};

}  // namespace varelo::remote
