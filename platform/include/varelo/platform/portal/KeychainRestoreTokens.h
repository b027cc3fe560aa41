#pragma once

// A desktop portal's restore token kept in the keychain (service
// "Orvanta.Varelo.portal", one account for each permission): it lets a later
// run start its session without the desktop's dialog, so it is a secret,
// never logged. Keychain calls run on the keychain's own thread; answers
// come on the main executor.
//
// The keychain keeps 32 bytes an item: the token is packed as
// RestoreToken.h says, and one that does not fit is not kept (the user is
// asked again in the next run).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "varelo/base/Executor.h"
#include "varelo/platform/Keychain.h"

namespace varelo {

// Where a portal session's restore token is kept between runs: the
// keychain in the host, memory in tests. Each call answers on the main
// executor.
class RestoreTokenStore {
public:
    virtual ~RestoreTokenStore() = default;
    virtual void load(std::function<void(std::optional<std::string>)> loaded) = 0;
    virtual void save(std::string token) = 0;
    virtual void forget() = 0;
};

class KeychainRestoreTokens final : public RestoreTokenStore {
public:
    static constexpr std::string_view service = "Orvanta.Varelo.portal";
    static constexpr std::string_view screenCastAccount = "screencast";
    static constexpr std::string_view keysAccount = "remoteDesktop";

    // All must outlive the store's calls; the keychain is shared. The label
    // names the permission where a keyring shows its items.
    KeychainRestoreTokens(Executor& main, Executor& keychainQueue,
                          std::shared_ptr<Keychain> keychain, std::string_view account,
                          std::string_view label)
        : main_(main),
          queue_(keychainQueue),
          keychain_(std::move(keychain)),
          account_(account),
          label_(label) {}

    void load(std::function<void(std::optional<std::string>)> loaded) override;
    void save(std::string token) override;
    void forget() override;

private:
    Executor& main_;
    Executor& queue_;
    std::shared_ptr<Keychain> keychain_;
    const std::string_view account_;
    const std::string_view label_;
};

}  // namespace varelo
