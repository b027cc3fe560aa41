#pragma once

// The screen cast's restore token in the keychain (service
// "Orvanta.Varelo.portal", account "screencast"): it lets a later run cast
// without the desktop's dialog, so it is a secret, never logged. Keychain
// calls run on the keychain's own thread; answers come on the main
// executor.
//
// The keychain keeps 32 bytes an item: the token is packed as
// RestoreToken.h says, and one that does not fit is not kept (the user is
// asked again in the next run).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "varelo/base/Executor.h"
#include "varelo/overlay/ScreenCastConsent.h"
#include "varelo/platform/Keychain.h"

namespace varelo {

class KeychainRestoreTokens final : public RestoreTokenStore {
public:
    static constexpr std::string_view service = "Orvanta.Varelo.portal";
    static constexpr std::string_view account = "screencast";

    // All must outlive the store's calls; the keychain is shared.
    KeychainRestoreTokens(Executor& main, Executor& keychainQueue,
                          std::shared_ptr<Keychain> keychain)
        : main_(main), queue_(keychainQueue), keychain_(std::move(keychain)) {}

    void load(std::function<void(std::optional<std::string>)> loaded) override;
    void save(std::string token) override;
    void forget() override;

private:
    Executor& main_;
    Executor& queue_;
    std::shared_ptr<Keychain> keychain_;
};

}  // namespace varelo
