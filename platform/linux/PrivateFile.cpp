/*
 * Reads and replaces small files that only their owner may access. New contents go to a temporary
 * file beside the target, are synced and then renamed over it, so a reader sees either the old
 * file or the new one, never a half-written one. Files that must be preserved can be moved aside
 * under a free name, and temporaries left by a crash can be swept up by their name pattern. Stamps
 * identify the state of a file by device, inode, size and modification time.
 */
#include "varelo/platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>

namespace varelo {
namespace {

// Call it right after the failing call, before anything else can change errno.
std::error_code lastError() {
    return {errno, std::generic_category()};
}

// Closes a descriptor on every path out.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // Two copies would close the same descriptor number twice, the second time perhaps one that
    // was reused.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    // Closes now, reporting the error a deferred write may surface here.
    bool close() {
        const int fd = fd_;
        // Cleared before closing so that the destructor does not close the number again, even when
        // close reports an error.
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// The time is one count of nanoseconds: 2 s and 5 ns give 2,000,000,005. The seconds are widened
// first so that the product fits.
PrivateFile::Stamp stampOf(const struct stat& info) {
    return {true, info.st_dev, info.st_ino, info.st_size,
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// write may take only part of the data: if it takes 4 of 10 bytes, the loop goes on with the other
// 6. A call interrupted by a signal is repeated.
bool writeAll(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

Result<void, std::error_code> PrivateFile::ensureFolder(const std::filesystem::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) {
            return fail(std::make_error_code(std::errc::not_a_directory));
        }
        // Mode 0755 & 077 leaves 055, so the folder is narrowed to 0700; 0700 leaves 0 and is not
        // touched. A folder owned by another user is accepted with its mode unchanged.
        if (info.st_uid == ::geteuid() && (info.st_mode & 077) != 0 &&
            ::chmod(folder.c_str(), 0700) != 0) {
            return fail(lastError());
        }
        return {};
    }
    if (errno != ENOENT) {
        return fail(lastError());
    }
    // Ends the recursion: a bare relative name has no parent, and the root is its own parent.
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        // Parents are created private too, as the XDG layout asks of its
        // base folders; existing parents are left as they are.
        const auto parent = folder.parent_path();
        if (::stat(parent.c_str(), &info) != 0) {
            VARELO_CHECK(ensureFolder(parent));
        }
    }
    // Another process may create the folder after the stat above, so EEXIST counts as success.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail(lastError());
    }
    return {};
}

// Tells three outcomes apart: the contents, an empty optional when the file does not exist, and an
// error for everything else. Callers can thus treat a missing file as a fresh start without
// mistaking an unreadable one for it.
Result<std::optional<std::string>, std::error_code> PrivateFile::read(
    const std::filesystem::path& file) {
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return std::optional<std::string>();
        }
        return fail(lastError());
    }
    struct stat info {};
    // Checks the opened descriptor rather than the path, so the file examined is the one that is
    // read.
    if (::fstat(fd.get(), &info) != 0) {
        return fail(lastError());
    }
    if (!S_ISREG(info.st_mode)) {
        return fail(std::make_error_code(std::errc::invalid_argument));
    }
    if (static_cast<std::size_t>(info.st_size) > sizeLimit) {
        return fail(std::make_error_code(std::errc::file_too_large));
    }
    std::string contents;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(lastError());
        }
        if (got == 0) {
            break;
        }
        contents.append(buffer, static_cast<std::size_t>(got));
        // Checked again while reading, as the file may grow after fstat. Exactly sizeLimit bytes
        // are still accepted.
        if (contents.size() > sizeLimit) {
            return fail(std::make_error_code(std::errc::file_too_large));
        }
    }
    return std::optional<std::string>(std::move(contents));
}

Result<PrivateFile::Stamp, std::error_code> PrivateFile::write(const std::filesystem::path& file,
                                                               std::string_view contents) {
    // Unlike replace(), which needs the folder to exist and leaves its mode alone, this creates it
    // or narrows its access first.
    VARELO_CHECK(ensureFolder(file.parent_path()));
    return replace(file, contents);
}

Result<PrivateFile::Stamp, std::error_code> PrivateFile::replace(const std::filesystem::path& file,
                                                                 std::string_view contents) {
    const auto folder = file.parent_path();
    // The temporary lies in the target's folder because rename cannot cross file systems.
    // removeLeftovers() relies on this name shape, so change both together.
    std::string temporary = file.string() + ".XXXXXX";
    // mkostemp creates the file 0600 and unique, so nobody else can have
    // opened it in between.
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        return fail(lastError());
    }
    // The error is passed in as an argument, so errno is read before unlink can overwrite it.
    // After the rename this must not be used: the temporary name is gone.
    auto abandon = [&temporary](std::error_code error) {
        ::unlink(temporary.c_str());
        return fail(error);
    };
    // The data is synced before the rename; otherwise a crash could leave the final name on a file
    // whose contents never reached the disk.
    if (::fchmod(fd.get(), 0600) != 0 || !writeAll(fd.get(), contents) || ::fsync(fd.get()) != 0) {
        return abandon(lastError());
    }
    struct stat info {};
    // Taken from the temporary, but valid for the target: a rename keeps inode, size and
    // modification time.
    if (::fstat(fd.get(), &info) != 0) {
        return abandon(lastError());
    }
    if (!fd.close()) {
        return abandon(lastError());
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        return abandon(lastError());
    }
    // The rename itself is durable only once the folder is synced; until
    // then a crash may bring the old file back, so a failure is reported
    // (the new contents are in place, and the caller may write again).
    Descriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0) {
        return fail(lastError());
    }
    // Some file systems cannot sync a folder, and need not.
    if (::fsync(folderFd.get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
        return fail(lastError());
    }
    return stampOf(info);
}

Result<std::filesystem::path, std::error_code> PrivateFile::keepAside(
    const std::filesystem::path& file) {
    for (int number = 1; number <= maxKeptAside; ++number) {
        std::filesystem::path aside = file;
        // The names tried are file.corrupt, file.corrupt.2, file.corrupt.3 and so on up to
        // maxKeptAside.
        aside += number == 1 ? std::string(".corrupt") : ".corrupt." + std::to_string(number);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            return aside;
        }
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without RENAME_NOREPLACE: a hard link cannot
            // replace either.
            if (::link(file.c_str(), aside.c_str()) == 0) {
                ::unlink(file.c_str());
                return aside;
            }
        }
        // Only a taken name leads to the next number; any other error would repeat. After the hard
        // link attempt, errno is that of link.
        if (errno != EEXIST) {
            return fail(lastError());
        }
    }
    return fail(std::make_error_code(std::errc::file_exists));
}

int PrivateFile::removeLeftovers(const std::filesystem::path& file) {
    // For "a.json" the prefix has 7 characters, so only names of 13 fit. "a.json.corrupt" has 14
    // and survives. Files to be kept must not end in a dot and six letters or digits. A temporary
    // still being written looks the same, so do not run this during a replace() of the same file.
    const std::string prefix = file.filename().string() + ".";
    int removed = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        // The temporary names write() makes: the prefix and six letters or digits.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0 ||
            !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                         [](unsigned char c) { return std::isalnum(c) != 0; })) {
            continue;
        }
        std::error_code typeError;
        if (entry.is_regular_file(typeError) && ::unlink(entry.path().c_str()) == 0) {
            ++removed;
        }
    }
    return removed;
}

PrivateFile::Stamp PrivateFile::stamp(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        // A missing file and any other stat failure give the same empty stamp.
        return {};
    }
    return stampOf(info);
}

}  // namespace varelo
