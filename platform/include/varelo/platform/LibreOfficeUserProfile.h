#pragma once

// The profile of the LibreOffice this user runs from the distribution's
// packages or from The Document Foundation's own (both keep it in
// ${XDG_CONFIG_HOME:-~/.config}/libreoffice/4/user; the "4" has been fixed
// since LibreOffice 4). Its registrymodifications.xcu holds every setting
// the user changed.
//
// Deliberately not covered: the Flatpak and Snap builds (their profiles
// live under ~/.var/app and ~/snap, and their /tmp is private to the
// sandbox, so the pipe they would open is invisible to Varelo), Apache
// OpenOffice (another product, another profile), and a LibreOffice started
// with a profile of its own (-env:UserInstallation).
//
// An edit happens only while no LibreOffice of this user runs: LibreOffice
// rewrites the whole file, sorted, when it ends, and would drop a change
// made under it. Each edit keeps every other byte of the file, replaces it
// atomically (a 0600 temporary file in the same folder, synced, renamed
// over it, the folder synced; the folder's own mode is left alone), and
// first copies the original to "registrymodifications.xcu.varelo-backup"
// when there is no such copy yet. Without a profile, a new file holds only
// Varelo's item, and LibreOffice fills in the rest at its first start. A
// damaged or unreadable file is never replaced.

#include <filesystem>
#include <functional>

#include "varelo/platform/LibreOfficeProfile.h"

namespace varelo {

class LibreOfficeUserProfile final : public LibreOfficeProfile {
public:
    struct Places {
        // The profile's "user" folder.
        std::filesystem::path folder;
        // Where LibreOffice's socket for Varelo's pipe appears.
        std::filesystem::path pipe;
    };
    using RunningCheck = std::function<bool()>;

    // Where this user's LibreOffice keeps its profile and opens the pipe.
    static Places defaultPlaces();

    // Without a check of its own, libreOfficeRunning() tells.
    explicit LibreOfficeUserProfile(Places places = defaultPlaces(), RunningCheck running = {});

    State state() override;
    Result<void, Error> turnOn() override;
    Result<void, Error> turnOff() override;

    [[nodiscard]] std::filesystem::path file() const;
    [[nodiscard]] std::filesystem::path backup() const;

    // A LibreOffice process of this user is alive: soffice.bin, or the
    // oosplash launcher that starts it again after a profile-creating first
    // start. (The profile's .lock file is no test: it stays behind when
    // LibreOffice is killed, and names no process.) `processes` is the proc
    // file system, or a folder laid out like it in tests.
    [[nodiscard]] static bool libreOfficeRunning(const std::filesystem::path& processes = "/proc");
    // A socket listens at the path: a socket file left by a killed
    // LibreOffice does not count (read from /proc/net/unix).
    [[nodiscard]] static bool listening(const std::filesystem::path& socket);

private:
    enum class Change { add, remove };
    Result<void, Error> edit(Change change);

    Places places_;
    RunningCheck running_;
};

}  // namespace varelo
