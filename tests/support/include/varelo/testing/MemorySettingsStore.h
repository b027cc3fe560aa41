#pragma once

// A settings store that lives in memory only: for tests of the components
// that read and write settings, and wherever nothing should persist.

#include <map>
#include <mutex>

#include "varelo/platform/SettingsStore.h"

namespace varelo {

class MemorySettingsStore final : public SettingsStore {
public:
    // How writes end: `fail` keeps the value for this run, like a file store
    // whose disk refuses the write, and reports it as not saved.
    enum class Writes { succeed, fail };

    MemorySettingsStore() = default;

    void setWrites(Writes writes);

    void registerDefault(std::string_view key, Value value) override;
    std::optional<Value> value(std::string_view key) const override;
    Result<void, SettingsError> setValue(std::string_view key, Value value) override;
    Result<void, SettingsError> remove(std::string_view key) override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Value, std::less<>> values_;
    std::map<std::string, Value, std::less<>> defaults_;
    Writes writes_ = Writes::succeed;
};

}  // namespace varelo
