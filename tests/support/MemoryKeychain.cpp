/*
 * Keeps secrets in a map under service and account, in place of the system's keychain. The three
 * keychain calls refuse invalid names before they touch the map, and a mutex guards it, so threads
 * can share one instance. item() and size() let a test look inside.
 */
#include "varelo/testing/MemoryKeychain.h"

namespace varelo {

Result<void, KeychainError> MemoryKeychain::store(std::string_view service,
                                                  std::string_view account, std::string_view label,
                                                  const Secret& secret) {
    if (!validName(service) || !validName(account)) {
        return fail(KeychainError::invalidName);
    }
    std::lock_guard lock(mutex_);
    // Storing under the same service and account again replaces both label and secret.
    items_.insert_or_assign(Key(service, account), Item{std::string(label), secret});
    return {};
}

Result<std::optional<Keychain::Secret>, KeychainError> MemoryKeychain::read(
    std::string_view service, std::string_view account) {
    if (!validName(service) || !validName(account)) {
        return fail(KeychainError::invalidName);
    }
    std::lock_guard lock(mutex_);
    auto it = items_.find(Key(service, account));
    if (it == items_.end()) {
        // A missing item is a success with an empty value; only an invalid name is an error.
        return std::optional<Secret>();
    }
    return std::optional<Secret>(it->second.secret);
}

Result<void, KeychainError> MemoryKeychain::remove(std::string_view service,
                                                   std::string_view account) {
    if (!validName(service) || !validName(account)) {
        return fail(KeychainError::invalidName);
    }
    std::lock_guard lock(mutex_);
    // Removing what isn't there succeeds as well.
    if (auto it = items_.find(Key(service, account)); it != items_.end()) {
        items_.erase(it);
    }
    return {};
}

// Unlike read(), this gives the label too and doesn't check the names. The result is a copy,
// unaffected by later changes.
std::optional<MemoryKeychain::Item> MemoryKeychain::item(std::string_view service,
                                                         std::string_view account) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(Key(service, account));
    if (it == items_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::size_t MemoryKeychain::size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

}  // namespace varelo
