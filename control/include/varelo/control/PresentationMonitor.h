#pragma once

// Reads, once a second while phones are connected and at once when the
// application says something changed, what the presentation application
// shows: the current slide, the slide count, whether a show plays and the
// current slide's speaker notes. Only applications with a bridge can be
// read (Impress, Okular, Zathura); for every other kind each poll reports
// the kind with no reading. Which application to read is asked of the slide
// driver on every poll.
//
// PollingPresentationMonitor is the realisation; the application model's
// tests may put a fake of their own in its place. Main thread only, and
// every report arrives there.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "varelo/control/PresentationBridge.h"
#include "varelo/control/SlideDriver.h"
#include "varelo/protocol/PresentationApp.h"

namespace varelo {

class PresentationMonitor {
public:
    // One reading of the application, fit for a phone.
    struct Reading {
        // The current slide, from 1 to the count when that is known.
        std::optional<std::int64_t> slide;
        // The number of slides, from 0 to maxSlides.
        std::optional<std::int64_t> count;
        bool playing = false;
        // The current slide's notes, cleaned by bridgeText::notes(): lines
        // joined by line feeds, trimmed, bounded; never empty.
        std::optional<std::string> notes;

        bool operator==(const Reading&) const = default;
    };

    // More slides than any deck has: a count beyond is nonsense.
    static constexpr std::int64_t maxSlides = 100'000;

    using TargetProvider = std::function<SlideDriver::Target()>;
    using ReadingHandler =
        std::function<void(PresentationApp app, const std::optional<Reading>& reading)>;

    virtual ~PresentationMonitor() = default;

    // Starts polling: now, then every second. While started, another start
    // is ignored and the first provider stays in use.
    virtual void start(TargetProvider target) = 0;
    // Stops the timer; what the monitor learnt stays.
    virtual void stop() = 0;
    // Two extra polls, a quarter and seven tenths of a second from now, so
    // that phones see a new slide quickly after a command. Works while
    // stopped once start() was called.
    virtual void pollSoon() = 0;

    // Where every poll's result goes. Set it before start().
    virtual void setOnReading(ReadingHandler handler) = 0;
    // Whether the user refused this host the control of the application.
    // No Linux desktop asks: always false there.
    [[nodiscard]] virtual bool automationDenied() const = 0;

    // What a bridge read, as a phone may see it: the texts cleaned, a count
    // below 0 or beyond maxSlides and a slide outside 1 to the count
    // dropped.
    [[nodiscard]] static Reading readingFrom(const PresentationBridge::Reading& read);
};

}  // namespace varelo
