#pragma once

// A way into one kind of presentation application other than its keys: the
// application itself says which slide it shows, how many there are, whether
// a show plays, the slide's notes and the document's title, and it carries
// out slide commands wherever the keyboard focus is. LibreOffice Impress
// answers over UNO through a helper process of ours, Okular and Zathura on
// the session bus.
//
// A bridge is used on the main executor's thread only, and every answer
// arrives there, exactly once per call: with what the application said, or
// with an error when it is gone, slow or talks nonsense. Its slow work (the
// helper process, bus calls with their time-outs) runs elsewhere, so no
// call blocks the main thread. Nothing is answered once the bridge is
// destroyed.
//
// What a bridge reads is outside input: it bounds what it takes in (line
// lengths, sizes), and the presentation monitor cleans every text of it
// before a phone or the menu sees it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "varelo/base/Result.h"
#include "varelo/control/RunningApplication.h"

namespace varelo {

class PresentationBridge {
public:
    // What the application shows: with a show running, the show's slide;
    // otherwise the slide of the document in front in its editor, and
    // `playing` false.
    struct Reading {
        // The current slide, from 1.
        std::optional<std::int64_t> slide;
        std::optional<std::int64_t> count;
        bool playing = false;
        // The current slide's notes as the application gave them; none
        // when the slide has none.
        std::optional<std::string> notes;
        // The document's title, else its file's name.
        std::optional<std::string> title;

        bool operator==(const Reading&) const = default;
    };

    // A command the application carries out itself.
    struct Command {
        enum class Kind {
            // Starts the show at the first slide; while one plays, goes to
            // the first slide and leaves the show running.
            startFromFirst,
            // Starts the show at the slide the editor shows; while one
            // plays, does nothing.
            startFromCurrent,
            // The next and previous effect, so that animations step as with
            // the arrow keys.
            next,
            previous,
            first,
            last,
            // Goes to `slide`.
            goTo,
            end,
        };
        Kind kind = Kind::next;
        // The slide to go to, from 1; only for goTo.
        std::int64_t slide = 0;

        bool operator==(const Command&) const = default;

        // The kind's name, as logs and the Impress helper's messages spell it
        // ("startFromFirst", "goTo").
        [[nodiscard]] static std::string_view name(Kind kind) {
            switch (kind) {
                case Kind::startFromFirst:
                    return "startFromFirst";
                case Kind::startFromCurrent:
                    return "startFromCurrent";
                case Kind::next:
                    return "next";
                case Kind::previous:
                    return "previous";
                case Kind::first:
                    return "first";
                case Kind::last:
                    return "last";
                case Kind::goTo:
                    return "goTo";
                case Kind::end:
                    return "end";
            }
            return "unknown";
        }
    };

    enum class Error {
        // Nothing answers for that application: the bridge is switched off,
        // the application offers no way in, or it has gone.
        notReached,
        // It did not answer in time.
        notAnswering,
        // It answered something that makes no sense.
        malformed,
        // It answered, and could not do it (no document, no show to end).
        refused,
    };

    using ReadingHandler = std::function<void(Result<Reading, Error>)>;
    using CommandHandler = std::function<void(Result<void, Error>)>;

    virtual ~PresentationBridge() = default;

    // Whether this bridge is the way into that application, by its identity
    // alone (Zathura's windows for the Zathura bridge). Answers at once and
    // asks nothing of the application: whether it really answers shows in
    // read() and perform().
    [[nodiscard]] virtual bool handles(const RunningApplication& application) const = 0;

    // The application this bridge reaches by itself, without the window
    // system's help: how a presentation is found on a desktop whose windows
    // the host cannot see. Answers at once from what the bridge already
    // knows, and waits for nothing: a bridge that must ask elsewhere gives
    // what it found last and looks again in the background. None when it
    // knows of none. What it gives is an application it handles().
    [[nodiscard]] virtual std::optional<RunningApplication> reachableApplication() {
        return std::nullopt;
    }

    // Reads the application once.
    virtual void read(const RunningApplication& application, ReadingHandler done) = 0;

    // Carries out a command. An error means the command was not carried
    // out, and the caller may send key strokes instead.
    virtual void perform(const RunningApplication& application, Command command,
                         CommandHandler done) = 0;

    // Called, on the main executor, whenever the application itself said
    // that something changed (a slide, a show starting or ending), so the
    // monitor reads again at once instead of at its next poll. Bridges
    // whose applications say nothing never call it.
    virtual void setOnChanged(std::function<void()> handler) = 0;

    [[nodiscard]] static std::string_view describe(Error error) {
        switch (error) {
            case Error::notReached:
                return "not reached";
            case Error::notAnswering:
                return "not answering";
            case Error::malformed:
                return "answered nonsense";
            case Error::refused:
                return "refused";
        }
        return "failed";
    }
};

}  // namespace varelo
