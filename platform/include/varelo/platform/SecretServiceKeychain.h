#pragma once

// The keychain on a Linux desktop: the Secret Service on the session bus
// (GNOME Keyring, KWallet), reached through libsecret's synchronous calls.
// Items carry a schema named after the service and two attributes, "service"
// and "account"; the value is the secret's 32 raw bytes with content type
// "application/octet-stream", in the default collection.
//
// A call that meets a locked item (or, to store, a locked collection) asks
// the service to unlock it; the keyring shows its own prompt, which is
// withdrawn after two minutes without an answer. When it stays locked the
// call fails with KeychainError::locked: a locked item is never reported as
// absent, nor a locked delete as done. The search sees locked items too, so
// an account without an item is absent whether the keyring is locked or not.
//
// Calls are serialised; each blocks until the service answers, which may
// include that prompt.

#include <memory>
#include <mutex>

#include "varelo/base/Executor.h"
#include "varelo/platform/Keychain.h"

namespace varelo {

class SecretServiceKeychain final : public Keychain {
public:
    // Connects to the Secret Service and opens a session with it. Gives up
    // after the timeout, so a bus that does not answer cannot hang start-up.
    [[nodiscard]] static Result<std::unique_ptr<SecretServiceKeychain>, KeychainError> open(
        Duration timeout);

    ~SecretServiceKeychain() override;
    SecretServiceKeychain(const SecretServiceKeychain&) = delete;
    SecretServiceKeychain& operator=(const SecretServiceKeychain&) = delete;

    Result<void, KeychainError> store(std::string_view service, std::string_view account,
                                      std::string_view label, const Secret& secret) override;
    Result<std::optional<Secret>, KeychainError> read(std::string_view service,
                                                      std::string_view account) override;
    Result<void, KeychainError> remove(std::string_view service, std::string_view account) override;

private:
    struct Connection;
    explicit SecretServiceKeychain(std::unique_ptr<Connection> connection);

    std::mutex mutex_;
    std::unique_ptr<Connection> connection_;
};

}  // namespace varelo
