#pragma once

// Small files only this user may read: the settings and the fallback
// secrets. A file is always replaced whole and atomically (a temporary file
// in the same folder, synced, then renamed over it, then the folder synced),
// so a crash leaves either the old or the new contents, never a mix, and a
// write reported done survives one. Files are 0600 in 0700 folders.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "varelo/base/Result.h"

namespace varelo {

class PrivateFile {
public:
    // What identifies one version of a file on disk, to notice a change made
    // by someone else. Two absent files have equal stamps.
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modifiedNs = 0;
        bool operator==(const Stamp&) const = default;
    };

    // Files above this size are not read: they cannot be ours.
    static constexpr std::size_t sizeLimit = 16 * 1024 * 1024;
    static constexpr int maxKeptAside = 100;

    // Creates the folder and any missing parents with mode 0700; an existing
    // folder of ours that others may enter is narrowed to 0700.
    [[nodiscard]] static Result<void, std::error_code> ensureFolder(
        const std::filesystem::path& folder);

    // The whole contents of a regular file; none when there is no file.
    [[nodiscard]] static Result<std::optional<std::string>, std::error_code> read(
        const std::filesystem::path& file);

    // Replaces the file with the contents (mode 0600), creating the folder.
    // Returns the stamp of the new file. A failure to sync the folder after
    // the rename is reported too: the new contents are then in place but
    // may not survive a crash.
    [[nodiscard]] static Result<Stamp, std::error_code> write(const std::filesystem::path& file,
                                                              std::string_view contents);
    // The same in a folder that must exist and is left as it is: for files
    // kept in another program's folder.
    [[nodiscard]] static Result<Stamp, std::error_code> replace(const std::filesystem::path& file,
                                                                std::string_view contents);

    // Moves a file whose contents do not parse to "<name>.corrupt" beside
    // it, or to "<name>.corrupt.2", ".3" and so on when that exists: an
    // earlier copy is never replaced. Fails with file_exists once
    // maxKeptAside copies are there.
    [[nodiscard]] static Result<std::filesystem::path, std::error_code> keepAside(
        const std::filesystem::path& file);

    // Deletes the temporary files ("<name>.XXXXXX") a write cut short by a
    // crash left beside the file; returns how many.
    static int removeLeftovers(const std::filesystem::path& file);

    [[nodiscard]] static Stamp stamp(const std::filesystem::path& file);
};

}  // namespace varelo
