#pragma once

// The one object that decides which running application receives slide
// commands, and delivers them: the application in front, the kind the phone
// chose, or the slideshow last seen playing. The application model calls it
// for every slide command from a phone; the presentation monitor asks it for
// the current target on every poll. Main thread only.
//
// DesktopSlideDriver is the realisation; the application model's tests may
// put a fake of their own in its place.

#include <optional>
#include <string>

#include "varelo/control/RunningApplication.h"
#include "varelo/control/SlideAction.h"
#include "varelo/protocol/PresentationApp.h"
#include "varelo/protocol/SlideCommand.h"

namespace varelo {

class SlideDriver {
public:
    // The application that receives commands.
    struct Target {
        // What kind of application it is.
        PresentationApp app = PresentationApp::other;
        // That application, when one was found.
        std::optional<RunningApplication> running;
        // Its name, shown to phones as the application's name.
        std::optional<std::string> name;

        bool operator==(const Target&) const = default;
    };

    virtual ~SlideDriver() = default;

    // The application commands go to now. May remember it as the last
    // presentation seen.
    [[nodiscard]] virtual Target target() = 0;

    // Carries out a command for the current target. True when the target
    // has an action for it: key strokes were posted, or will be once the
    // target is in front (a moment after activating it), or the command
    // went to the target's bridge, or the target is already where the
    // command would take it (starting a show that plays). False when the
    // command means nothing to the target (starting a show in an unknown
    // application); nothing is sent then.
    virtual bool perform(SlideCommand command) = 0;

    // Carries out an action for a target taken from target() (going to a
    // slide by number); true and false as for perform().
    virtual bool runAction(const SlideAction& action, const Target& target) = 0;

    // The kind of application the phone chose; none to detect it.
    [[nodiscard]] virtual std::optional<PresentationApp> override() const = 0;
    virtual void setOverride(std::optional<PresentationApp> app) = 0;

    // Whether the latest reading of the monitor said a slideshow plays.
    [[nodiscard]] virtual bool lastIsPlaying() const = 0;
    virtual void setLastIsPlaying(bool playing) = 0;
};

}  // namespace varelo
