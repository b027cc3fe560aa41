#pragma once

// The settings store of the host: one JSON object in a file of the user's
// (by default $XDG_CONFIG_HOME/varelo/settings.json), mode 0600 in a 0700
// folder, rewritten whole and atomically on every change.
//
// Booleans, integers and texts are stored as JSON values; a data value as
// {"data": text} when its bytes are UTF-8, else as {"base64": text}.
// Members of other kinds are kept as found.
//
// The file is read when the store is built and again whenever it changed
// on disk since, so a key edited by hand while the host runs applies at its
// next read. Every write replaces the file atomically and durably (a 0600
// temporary file beside it, synced, renamed over it, the folder synced), so
// a value reported saved is on disk; temporary files an interrupted write
// left are deleted when the store is made.
//
// A file that cannot be read (not opened, say, when the process is out of
// descriptors, or an I/O error) is an error, not damage: the values read
// before stay in use, and no write replaces the file until it can be read
// again. Those writes report "not saved" and hold only until the file is
// read again: made without knowing its contents, they never overwrite it.
// A file read whole that does not parse (or one too large to be ours, or
// not a regular file) reads as empty (logged once); the first write moves
// it aside as "settings.json.corrupt" (or ".corrupt.2"
// and on, never replacing an earlier copy) and replaces it. A write that
// fails keeps the value for this run and reports it as not saved.

#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "varelo/platform/PrivateFile.h"
#include "varelo/platform/SettingsStore.h"

namespace varelo {

class FileSettingsStore final : public SettingsStore {
public:
    explicit FileSettingsStore(std::filesystem::path file);

    FileSettingsStore(const FileSettingsStore&) = delete;
    FileSettingsStore& operator=(const FileSettingsStore&) = delete;

    // $XDG_CONFIG_HOME/varelo/settings.json.
    static std::filesystem::path defaultPath();

    const std::filesystem::path& path() const { return file_; }

    void registerDefault(std::string_view key, Value value) override;
    std::optional<Value> value(std::string_view key) const override;
    Result<void, SettingsError> setValue(std::string_view key, Value value) override;
    Result<void, SettingsError> remove(std::string_view key) override;

private:
    void reloadIfChangedLocked() const;
    Result<void, SettingsError> saveLocked();

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    mutable nlohmann::json document_;
    // What the document was read from (or last written as); a different
    // stamp on disk means someone else changed the file.
    mutable PrivateFile::Stamp stamp_;
    mutable bool loaded_ = false;
    // The file on disk could not be read; nothing may replace it.
    mutable bool unreadable_ = false;
    // The file on disk was read but does not parse; it is moved aside
    // before the next write replaces it.
    mutable bool damaged_ = false;
    std::map<std::string, Value, std::less<>> defaults_;
};

}  // namespace varelo
