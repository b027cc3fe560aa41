/*
 * Reports and edits the entry for Varelo's pipe in LibreOffice's per-user settings file. Both the
 * report and the edit read the file whole, scan it and let LibreOfficePipeItem classify what is
 * there; an edit then builds the complete new text and swaps it in through PrivateFile.
 * LibreOffice must not be running during an edit, so that is checked at the start and again right
 * before the swap. Whether it runs is read from the process folders, and whether the pipe is open
 * from the kernel's socket table.
 */
#include "varelo/platform/LibreOfficeUserProfile.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>

#include "varelo/base/Log.h"
#include "varelo/platform/LibreOfficePipeItem.h"
#include "varelo/platform/PrivateFile.h"
#include "varelo/platform/RegistryModifications.h"
#include "varelo/platform/XdgPaths.h"

namespace varelo {
namespace {

constexpr Logger log{"libreoffice"};

using Error = LibreOfficeProfile::Error;

Error error(Error::Kind kind, std::string reason) {
    return Error{kind, std::move(reason)};
}

// The empty check is needed because all_of is true for an empty range. "1234" passes, "self" does
// not.
bool isProcessFolder(const std::string& name) {
    return !name.empty() &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

// The pipe path must be spelled exactly as the kernel lists it, since listening() compares text.
// For user id 1000 it starts with /tmp/OSL_PIPE_1000_.
LibreOfficeUserProfile::Places LibreOfficeUserProfile::defaultPlaces() {
    // LibreOffice puts its pipes in /tmp whatever TMPDIR says, named after
    // the user's id.
    return {xdgConfigHome() / "libreoffice" / "4" / "user",
            fmt::format("/tmp/OSL_PIPE_{}_{}", ::getuid(), LibreOfficePipeItem::pipeName)};
}

LibreOfficeUserProfile::LibreOfficeUserProfile(Places places, RunningCheck running)
    : places_(std::move(places)), running_(std::move(running)) {
    // An empty check is replaced by the real process scan, so running_ can be called without
    // testing it again.
    if (!running_) {
        running_ = [] { return libreOfficeRunning(); };
    }
}

std::filesystem::path LibreOfficeUserProfile::file() const {
    return places_.folder / "registrymodifications.xcu";
}

std::filesystem::path LibreOfficeUserProfile::backup() const {
    return places_.folder / "registrymodifications.xcu.varelo-backup";
}

LibreOfficeProfile::State LibreOfficeUserProfile::state() {
    State state;
    // Both live checks come before the file is read, so they are filled in on every return below,
    // also when the file is unreadable or damaged.
    state.running = running_();
    state.pipeOpen = listening(places_.pipe);
    const auto contents = PrivateFile::read(file());
    if (!contents) {
        state.setting = Setting::unreadable;
        state.problem =
            fmt::format("cannot read {} ({})", file().string(), contents.error().message());
        return state;
    }
    // A missing file is not an error: the setting keeps the value that State starts with, and no
    // problem text is set.
    if (!contents->has_value()) {
        return state;
    }
    const auto registry = RegistryModifications::scan(**contents);
    if (!registry) {
        state.setting = Setting::damaged;
        state.problem = fmt::format("{} is damaged: {}", file().string(), registry.error());
        return state;
    }
    switch (LibreOfficePipeItem::find(*registry)) {
        case LibreOfficePipeItem::Found::none:
            state.setting = Setting::off;
            break;
        case LibreOfficePipeItem::Found::ours:
            state.setting = Setting::on;
            break;
        case LibreOfficePipeItem::Found::others:
            state.setting = Setting::others;
            break;
    }
    return state;
}

Result<void, Error> LibreOfficeUserProfile::turnOn() {
    return edit(Change::add);
}

Result<void, Error> LibreOfficeUserProfile::turnOff() {
    return edit(Change::remove);
}

// Turning on what is already on, or off what is not ours, succeeds without writing. Every failure
// before the final replace leaves the settings file as it was, though a new profile folder or the
// backup may already have been made by then.
Result<void, Error> LibreOfficeUserProfile::edit(Change change) {
    const auto refuseWhileRunning = [this]() -> Result<void, Error> {
        if (running_()) {
            return fail(error(Error::Kind::running,
                              "LibreOffice is running and would undo the change when it ends"));
        }
        return {};
    };
    VARELO_CHECK(refuseWhileRunning());
    const auto contents = PrivateFile::read(file());
    if (!contents) {
        return fail(
            error(Error::Kind::unreadable,
                  fmt::format("cannot read {} ({})", file().string(), contents.error().message())));
    }
    std::string changed;
    if (!contents->has_value()) {
        // Without a file there is no entry to remove, so the file is not created just to be left
        // without one.
        if (change == Change::remove) {
            return {};
        }
        std::error_code missing;
        // ensureFolder() is called only for a missing folder, because on an existing one it would
        // also take away the access of group and others.
        if (!std::filesystem::is_directory(places_.folder, missing)) {
            if (auto made = PrivateFile::ensureFolder(places_.folder); !made) {
                return fail(error(Error::Kind::notWritten,
                                  fmt::format("cannot make the profile folder {} ({})",
                                              places_.folder.string(), made.error().message())));
            }
        }
        changed = LibreOfficePipeItem::newFile();
    } else {
        const std::string& original = **contents;
        const auto registry = RegistryModifications::scan(original);
        if (!registry) {
            return fail(error(Error::Kind::damaged,
                              fmt::format("{} is damaged: {}", file().string(), registry.error())));
        }
        const auto found = LibreOfficePipeItem::find(*registry);
        if (change == Change::add) {
            if (found == LibreOfficePipeItem::Found::ours) {
                return {};
            }
            // A value set by someone else is refused rather than overwritten. Turning off likewise
            // leaves it alone, but counts as success because our entry is absent.
            if (found == LibreOfficePipeItem::Found::others) {
                return fail(error(Error::Kind::others,
                                  "LibreOffice's connection setting holds another value"));
            }
            changed = LibreOfficePipeItem::added(original, *registry);
        } else {
            if (found != LibreOfficePipeItem::Found::ours) {
                return {};
            }
            changed = LibreOfficePipeItem::removed(original, *registry);
        }
        std::error_code ignored;
        // The copy is made once and never refreshed, so it keeps the settings from before the
        // first edit even after many changes. It must succeed before the file is touched. A file
        // created by newFile() has no earlier state and gets no copy.
        if (!std::filesystem::exists(backup(), ignored)) {
            if (auto kept = PrivateFile::replace(backup(), original); !kept) {
                return fail(error(Error::Kind::notWritten,
                                  fmt::format("cannot keep a copy as {} ({})", backup().string(),
                                              kept.error().message())));
            }
            log.info("kept LibreOffice's settings as they were in {}", backup().string());
        }
    }
    // Clears temporaries before replace() makes a new one, which would carry the same kind of
    // name.
    if (const int removed = PrivateFile::removeLeftovers(file()); removed > 0) {
        log.info("removed {} temporary file(s) an interrupted change of {} left", removed,
                 file().string());
    }
    // Once more, as close to the change as it gets.
    VARELO_CHECK(refuseWhileRunning());
    if (auto written = PrivateFile::replace(file(), changed); !written) {
        return fail(
            error(Error::Kind::notWritten,
                  fmt::format("cannot write {} ({})", file().string(), written.error().message())));
    }
    log.info("{} Varelo's pipe in {}", change == Change::add ? "added" : "removed",
             file().string());
    return {};
}

bool LibreOfficeUserProfile::libreOfficeRunning(const std::filesystem::path& processes) {
    const uid_t user = ::geteuid();
    std::error_code error;
    // If the folder cannot be opened, the iterator starts at its end and the answer is false.
    for (const auto& entry : std::filesystem::directory_iterator(processes, error)) {
        const std::string name = entry.path().filename().string();
        if (!isProcessFolder(name)) {
            continue;
        }
        struct stat info {};
        // Only processes of the same user matter, as they use this user's profile. A process that
        // ended since the folder was listed fails stat and is skipped.
        if (::stat(entry.path().c_str(), &info) != 0 || info.st_uid != user) {
            continue;
        }
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        // A process may also end between stat and this read; getline then fails and the scan goes
        // on.
        if (std::getline(comm, command) && (command == "soffice.bin" || command == "oosplash")) {
            return true;
        }
    }
    return false;
}

bool LibreOfficeUserProfile::listening(const std::filesystem::path& socket) {
    std::ifstream table("/proc/net/unix");
    // Lines of the table end with the socket's path after a space. Including that space makes the
    // whole path match: for /tmp/a, a line ending in " /tmp/a" fits, but one ending in "
    // /var/tmp/a" does not. The socket itself is not connected to.
    const std::string suffix = " " + socket.string();
    std::string line;
    while (std::getline(table, line)) {
        if (line.size() > suffix.size() &&
            line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace varelo
