#pragma once

// A keychain that lives in memory only: for tests of the components that
// keep secrets. It checks names like the real ones do.

#include <map>
#include <mutex>
#include <utility>

#include "varelo/platform/Keychain.h"

namespace varelo {

class MemoryKeychain final : public Keychain {
public:
    struct Item {
        std::string label;
        Secret secret;
    };

    MemoryKeychain() = default;

    Result<void, KeychainError> store(std::string_view service, std::string_view account,
                                      std::string_view label, const Secret& secret) override;
    Result<std::optional<Secret>, KeychainError> read(std::string_view service,
                                                      std::string_view account) override;
    Result<void, KeychainError> remove(std::string_view service, std::string_view account) override;

    // The item as stored, for tests that check labels.
    std::optional<Item> item(std::string_view service, std::string_view account) const;
    std::size_t size() const;

private:
    using Key = std::pair<std::string, std::string>;

    mutable std::mutex mutex_;
    std::map<Key, Item> items_;
};

}  // namespace varelo
