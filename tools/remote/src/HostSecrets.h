#pragma once

// The secrets this computer shares with its paired hosts: one keychain item
// per host, service "Orvanta.Varelo.remote.hosts", account = the host's
// hostID. The Secret Service keeps them where one answers; otherwise a
// private file of varelo-remote's own, $XDG_DATA_HOME/varelo-remote/
// secrets.json, apart from the host application's.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Arguments.h"
#include "varelo/base/Result.h"
#include "varelo/link/SecretKey.h"
#include "varelo/platform/Keychain.h"

namespace varelo::remote {

class HostSecrets {
public:
    static constexpr std::string_view service = "Orvanta.Varelo.remote.hosts";

    // $XDG_DATA_HOME/varelo-remote/secrets.json.
    [[nodiscard]] static std::filesystem::path fallbackPath();

    // Asks for the Secret Service (for at most two seconds) and falls back
    // on the private file. Quiet keeps the keychain's own log lines off the
    // terminal; the notice says where secrets go when it is the file.
    [[nodiscard]] static HostSecrets open(Verbosity verbosity);
    // Over a keychain of the caller's (tests).
    explicit HostSecrets(std::unique_ptr<Keychain> keychain,
                         std::optional<std::string> notice = std::nullopt);

    [[nodiscard]] Result<std::optional<SecretKey>, std::string> read(std::string_view hostID);
    [[nodiscard]] Result<void, std::string> store(std::string_view hostID, std::string_view name,
                                                  const SecretKey& secret);

    // Where secrets go, when it is not the keyring.
    [[nodiscard]] const std::optional<std::string>& notice() const { return notice_; }

private:
    std::unique_ptr<Keychain> keychain_;
    std::optional<std::string> notice_;
};

}  // namespace varelo::remote
