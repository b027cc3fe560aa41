#pragma once

// `pair HOST`: the pairing as the person at this computer sees it.
//
//   Pairing with Studio at 192.0.2.7:51234...
//   Code: 123 456
//   Does the host show the same code? [y/N] y
//   Waiting for the host to approve...
//   Paired with Studio.
//
// Anything but y or yes, or the end of input, declines. The secret goes to
// the keychain and the host to the known hosts; then a resume on a new
// connection proves the host kept its copy.

#include <memory>
#include <optional>

#include "HostCommand.h"
#include "HostFinder.h"
#include "HostSecrets.h"
#include "InputReader.h"
#include "PhoneIdentity.h"

namespace varelo::remote {

class PairCommand final : public RemoteClientDelegate,
                          public std::enable_shared_from_this<PairCommand> {
public:
    // The host may need a moment to store what it agreed to: a resume that
    // comes too soon is turned away as unknown, and tried again.
    static constexpr int resumeAttempts = 5;
    static constexpr auto resumeRetryDelay = std::chrono::milliseconds(200);

    PairCommand(Run& run, PairingTarget target, PhoneIdentity identity, HostSecrets& secrets,
                std::filesystem::path knownHostsFile, std::shared_ptr<InputReader> input);

    void start();
    void interrupted();

    // RemoteClientDelegate
    void confirmCode(const ClientHandshake::ConfirmCode& code) override;
    void paired(const ClientHandshake::Paired& host) override;
    void closed(const std::optional<RemoteClientError>& error) override;

private:
    void answered(std::string_view line);
    void resume(int attempt);

    Run& run_;
    const PairingTarget target_;
    const PhoneIdentity identity_;
    HostSecrets& secrets_;
    const std::filesystem::path knownHostsFile_;
    std::shared_ptr<InputReader> input_;
    std::shared_ptr<RemoteClient> client_;
    LineSplitter answer_;
    bool asking_ = false;
    // A host turns pairing away before any code while it accepts no new
    // phones; after the code, it is its user who said no.
    bool codeShown_ = false;
    std::optional<KnownHost> pairedHost_;
    std::optional<SecretKey> secret_;
    TimerHandle retry_;
};

}  // namespace varelo::remote
