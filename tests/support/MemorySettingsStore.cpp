/*
 * Holds settings in memory, with set values kept apart from registered defaults. A read tries the
 * set values first and falls back to the default. A write mode can make changes report notSaved,
 * and one mutex guards all of it.
 */
#include "varelo/testing/MemorySettingsStore.h"

namespace varelo {

void MemorySettingsStore::setWrites(Writes writes) {
    std::lock_guard lock(mutex_);
    writes_ = writes;
}

void MemorySettingsStore::registerDefault(std::string_view key, Value value) {
    std::lock_guard lock(mutex_);
    defaults_.insert_or_assign(std::string(key), std::move(value));
}

std::optional<SettingsStore::Value> MemorySettingsStore::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    if (auto it = values_.find(key); it != values_.end()) {
        return it->second;
    }
    if (auto it = defaults_.find(key); it != defaults_.end()) {
        return it->second;
    }
    return std::nullopt;
}

Result<void, SettingsError> MemorySettingsStore::setValue(std::string_view key, Value value) {
    std::lock_guard lock(mutex_);
    // Stored before the mode is looked at, so after notSaved a read still returns the new value.
    values_.insert_or_assign(std::string(key), std::move(value));
    if (writes_ == Writes::fail) {
        return fail(SettingsError::notSaved);
    }
    return {};
}

Result<void, SettingsError> MemorySettingsStore::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    // A registered default shows through again after this; a key never set is no error.
    if (auto it = values_.find(key); it != values_.end()) {
        values_.erase(it);
    }
    if (writes_ == Writes::fail) {
        return fail(SettingsError::notSaved);
    }
    return {};
}

}  // namespace varelo
