#pragma once

// The slide driver over the desktop's window system, a key poster and the
// presentation bridges.
//
// The target: the kind the phone chose (the first running application of
// that kind, else the one in front); else the application in front, by its
// identity and, for browsers, its window title; else, while the show of
// the last presentation application in front was last read as playing,
// that application, so that a show keeps its commands while the presenter
// looks at something else (a terminal, notes). Starting a show with nothing
// recognisable in front looks for a running Keynote or PowerPoint. A
// target is named as people say it (applicationName()).
//
// Where the window system cannot see windows (WindowSystem::seesWindows()),
// nothing is known to be in front and keys go to whatever has the focus.
// The target is then: a presentation a bridge reaches by itself (of the
// chosen kind, when the phone chose one), so that its show takes commands
// wherever the focus is; else the kind the phone chose; else the kind of
// the last target a command was carried out for. A kind only remembered
// takes navigation keys, but neither a show's start nor a slide number: the
// focus may have moved to a program where those keys do harm. With nothing
// known the target is `other`: navigation keys still go to the focus, and
// a show is not started blind.
//
// Delivery: a command for a target whose application has a bridge goes
// through the bridge, wherever the focus is; when the bridge fails, its
// key strokes go instead, and each distinct failure is logged once. Strokes
// go at once to an application already in front; otherwise the driver
// activates it and posts the strokes 0.15 seconds later on the main
// executor, never blocking it. Nothing outlives the driver: delayed posts
// and bridges' answers hold it weakly.
//
// Create it with create(); use it on the main executor's thread only. The
// executor, the window system, the poster and the bridges must outlive it.

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "varelo/base/Executor.h"
#include "varelo/control/CommandMapping.h"
#include "varelo/control/KeyPoster.h"
#include "varelo/control/PresentationBridges.h"
#include "varelo/control/SlideDriver.h"
#include "varelo/control/WindowSystem.h"

namespace varelo {

class ProblemLog;

class DesktopSlideDriver final : public SlideDriver,
                                 public std::enable_shared_from_this<DesktopSlideDriver> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    struct Environment {
        // Where the driver runs, and where delayed strokes are posted and
        // bridges answer.
        Executor& main;
        WindowSystem& windows;
        KeyPoster& keys;
        PresentationBridges& bridges;
    };

    // The time an application takes to come to the front after it was
    // asked to, before it can take typed keys.
    static constexpr Duration activationDelay = std::chrono::milliseconds(150);

    [[nodiscard]] static std::shared_ptr<DesktopSlideDriver> create(Environment environment);
    DesktopSlideDriver(Passkey, Environment environment);
    ~DesktopSlideDriver() override;

    [[nodiscard]] Target target() override;
    bool perform(SlideCommand command) override;
    bool runAction(const SlideAction& action, const Target& target) override;

    [[nodiscard]] std::optional<PresentationApp> override() const override { return override_; }
    void setOverride(std::optional<PresentationApp> app) override { override_ = app; }
    [[nodiscard]] bool lastIsPlaying() const override { return lastIsPlaying_; }
    void setLastIsPlaying(bool playing) override { lastIsPlaying_ = playing; }

    // The last application found in front and recognised, or found by the
    // search for a show to start; for tests and logs.
    [[nodiscard]] const std::optional<RunningApplication>& lastPresentation() const {
        return lastPresentation_;
    }

private:
    // Whether a target's application is known to be in front: found there
    // a moment ago, within the same command.
    enum class Front { known, unknown };

    [[nodiscard]] Target findTarget(Front& front);
    [[nodiscard]] Target overrideTarget(PresentationApp app, Front& front);
    [[nodiscard]] Target targetWithoutWindows();
    // The target is a kind remembered from earlier commands, and nothing
    // more: no window seen, no bridge, no choice of the phone.
    [[nodiscard]] bool onlyRemembered(const Target& target) const;
    // Remembers the kind of a target a command was carried out for.
    void noteDriven(const Target& target, bool carriedOut);
    bool deliver(const SlideAction& action, const Target& target, Front front);
    void sendKeys(std::span<const KeyStroke> strokes,
                  const std::optional<RunningApplication>& running, Front front);
    void sendThroughBridge(PresentationBridge& bridge, const SlideAction& action,
                           const Target& target);
    void bridgeAnswered(const Result<void, PresentationBridge::Error>& done,
                        const SlideAction& fallback, const Target& target);
    [[nodiscard]] ShowState showState() const;

    Environment env_;
    std::optional<PresentationApp> override_;
    bool lastIsPlaying_ = false;
    std::optional<RunningApplication> lastPresentation_;
    // The kind of the last target a command was carried out for, unless it
    // was `other`: where no window can be seen, what keys are meant for.
    std::optional<PresentationApp> lastDriven_;
    std::unique_ptr<ProblemLog> problems_;
};

}  // namespace varelo
