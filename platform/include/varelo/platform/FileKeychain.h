#pragma once

// The keychain of last resort, used where no Secret Service answers: one
// JSON file of the user's (by default $XDG_DATA_HOME/varelo/secrets.json),
// mode 0600 in a 0700 folder, rewritten whole and atomically on each change.
// Anyone who can read the user's files can read these secrets, so the host
// tells the user once (notice).
//
// The file holds {service: {account: {"label": text, "secret": base64}}}.
// It is read on every operation. A file that cannot be read (opened, say,
// when the process is out of descriptors) is an error for that operation and
// is never replaced. A file read whole that does not parse holds no items
// (logged once); the next store moves it aside as "secrets.json.corrupt" (or
// ".corrupt.2" and on, never replacing an earlier copy) before replacing it.
// Temporary files an interrupted write left beside it are deleted when the
// keychain is made.

#include <filesystem>
#include <mutex>
#include <vector>

#include "varelo/platform/Keychain.h"
#include "varelo/platform/PrivateFile.h"

namespace varelo {

class FileKeychain final : public Keychain {
public:
    // What the menu and the console tell the user once.
    static constexpr std::string_view notice =
        "Secrets are kept in a private file because no keyring is available.";

    explicit FileKeychain(std::filesystem::path file);

    FileKeychain(const FileKeychain&) = delete;
    FileKeychain& operator=(const FileKeychain&) = delete;

    // $XDG_DATA_HOME/varelo/secrets.json.
    static std::filesystem::path defaultPath();

    const std::filesystem::path& path() const { return file_; }

    Result<void, KeychainError> store(std::string_view service, std::string_view account,
                                      std::string_view label, const Secret& secret) override;
    Result<std::optional<Secret>, KeychainError> read(std::string_view service,
                                                      std::string_view account) override;
    Result<void, KeychainError> remove(std::string_view service, std::string_view account) override;

    struct Item {
        std::string service;
        std::string account;
        std::string label;
        Secret secret;
    };
    // Every readable item, for moving them into a keyring; an empty list
    // when the file is absent, unreadable or damaged.
    [[nodiscard]] std::vector<Item> items();
    // Deletes the file (after its items moved elsewhere).
    [[nodiscard]] Result<void, KeychainError> erase();

private:
    struct Contents;
    Result<Contents, KeychainError> loadLocked();
    Result<void, KeychainError> saveLocked(const Contents& contents);

    const std::filesystem::path file_;
    std::mutex mutex_;
    // The stamp of a damaged file already reported, so it is logged once.
    PrivateFile::Stamp reportedDamage_;
};

}  // namespace varelo
