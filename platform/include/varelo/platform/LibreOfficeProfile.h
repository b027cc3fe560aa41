#pragma once

// The LibreOffice user profile, as far as Varelo edits it: whether
// LibreOffice is set to offer Varelo its UNO pipe, and turning that on and
// off. On Linux the profile is LibreOfficeUserProfile; tests give it a
// folder of their own.
//
// Nothing here decides whether to edit: the application turns the setting
// on only after the user has asked for it.

#include <string>

#include "varelo/base/Result.h"

namespace varelo {

class LibreOfficeProfile {
public:
    enum class Setting {
        off,
        // Varelo's item is there.
        on,
        // The connection setting holds someone else's value; it is left as it is.
        others,
        // The settings file is not one LibreOffice wrote (not well-formed,
        // no <oor:items>); it is left as it is.
        damaged,
        // The settings file cannot be read (permissions, I/O); left as it is.
        unreadable,
    };
    struct State {
        Setting setting = Setting::off;
        // LibreOffice runs as this user: it rewrites the file when it ends,
        // so the file cannot be changed now.
        bool running = false;
        // LibreOffice listens on Varelo's pipe now.
        bool pipeOpen = false;
        // Why the file is damaged or unreadable, for the log.
        std::string problem;
        bool operator==(const State&) const = default;
    };
    struct Error {
        enum class Kind { running, others, damaged, unreadable, notWritten };
        Kind kind = Kind::notWritten;
        // A sentence for the log.
        std::string reason;
    };

    virtual ~LibreOfficeProfile() = default;

    [[nodiscard]] virtual State state() = 0;
    // Adds Varelo's item; succeeds at once when it is there.
    [[nodiscard]] virtual Result<void, Error> turnOn() = 0;
    // Takes out exactly Varelo's item; succeeds at once when it is not there.
    [[nodiscard]] virtual Result<void, Error> turnOff() = 0;
};

}  // namespace varelo
