#pragma once

// The link to the paired host for as long as a command needs it: dials,
// hands the link's reports to the command, and, for a command that stays
// connected (the interactive modes, watch), dials again when a host that
// was reached goes away and may come back (it quit, the network dropped),
// with a line saying so. A host that turns us away, one never reached, or
// one that closed our connection but still listens (its user disconnected
// us on purpose) ends the command as before.

#include <memory>
#include <optional>

#include "HostCommand.h"
#include "Reconnector.h"

namespace varelo::remote {

class HostSession final : public std::enable_shared_from_this<HostSession> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    using Reached = std::function<void(const KnownHost&)>;

    [[nodiscard]] static std::shared_ptr<HostSession> create(Run& run, PairedTarget target,
                                                             ClientHandshake::Identity identity,
                                                             const SecretKey& secret,
                                                             Reached reached);
    HostSession(Passkey, Run& run, PairedTarget target, ClientHandshake::Identity identity,
                const SecretKey& secret, Reached reached);

    void start(const std::shared_ptr<HostCommand>& command);

private:
    void dial();
    void ready();
    void failed(const LinkFailure& failure);
    void lost(const LinkFailure& failure);

    Run& run_;
    const PairedTarget target_;
    const ClientHandshake::Identity identity_;
    const SecretKey secret_;
    const Reached reached_;
    std::weak_ptr<HostCommand> command_;
    Reconnector reconnector_;
    std::optional<HostAddress> reachedAt_;
    bool everReady_ = false;
    bool lost_ = false;
};

}  // namespace varelo::remote
