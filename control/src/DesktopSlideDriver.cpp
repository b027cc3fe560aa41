#include "varelo/control/DesktopSlideDriver.h"

#include <utility>
#include <vector>

#include "ProblemLog.h"
#include "varelo/base/Log.h"
#include "varelo/control/AppDetection.h"
#include "varelo/control/ApplicationName.h"
#include "varelo/control/CommandMapping.h"

namespace varelo {
namespace {

constexpr Logger log{"slides"};

std::optional<std::string_view> identityOf(const std::optional<RunningApplication>& running) {
    if (!running || !running->bundleIdentifier) {
        return std::nullopt;
    }
    return *running->bundleIdentifier;
}

bool startsShow(SlideCommand command) {
    return command == SlideCommand::startFromBeginning || command == SlideCommand::startFromCurrent;
}

bool inSet(const BundleIdentifierSet& set, const RunningApplication& application) {
    return application.bundleIdentifier && set.contains(*application.bundleIdentifier);
}

SlideDriver::Target targetOf(PresentationApp app, std::optional<RunningApplication> running) {
    std::optional<std::string> name =
        running ? applicationName(app, *running) : std::optional<std::string>();
    return SlideDriver::Target{app, std::move(running), std::move(name)};
}

}  // namespace

std::shared_ptr<DesktopSlideDriver> DesktopSlideDriver::create(Environment environment) {
    return std::make_shared<DesktopSlideDriver>(Passkey(), std::move(environment));
}

DesktopSlideDriver::DesktopSlideDriver(Passkey, Environment environment)
    : env_(environment), problems_(std::make_unique<ProblemLog>(log)) {}

DesktopSlideDriver::~DesktopSlideDriver() = default;

SlideDriver::Target DesktopSlideDriver::target() {
    Front front = Front::unknown;
    return findTarget(front);
}

SlideDriver::Target DesktopSlideDriver::findTarget(Front& inFront) {
    inFront = Front::unknown;
    if (!env_.windows.seesWindows()) {
        return targetWithoutWindows();
    }
    if (override_) {
        return overrideTarget(*override_, inFront);
    }
    std::optional<RunningApplication> front = env_.windows.frontmostApplication();
    if (!front) {
        return Target{};
    }
    // Only browsers are told apart by their title; asking costs a round
    // trip to the window system on every command.
    std::optional<std::string> title;
    if (inSet(browserBundleIDs, *front)) {
        title = env_.windows.focusedWindowTitle(*front);
    }
    const PresentationApp kind = detectApp(front->bundleIdentifier, title);
    if (kind != PresentationApp::other) {
        lastPresentation_ = front;
        inFront = Front::known;
        return targetOf(kind, std::move(front));
    }
    // A show that plays keeps its commands while the presenter looks at
    // another application. (A browser's kind needs its title, which the
    // show's window may no longer carry: Google Slides is not kept.)
    if (lastIsPlaying_ && lastPresentation_ && !env_.windows.isTerminated(*lastPresentation_)) {
        const PresentationApp last = detectApp(lastPresentation_->bundleIdentifier, std::nullopt);
        if (last != PresentationApp::other) {
            return targetOf(last, lastPresentation_);
        }
    }
    inFront = Front::known;
    return targetOf(PresentationApp::other, std::move(front));
}

SlideDriver::Target DesktopSlideDriver::overrideTarget(PresentationApp app, Front& inFront) {
    const BundleIdentifierSet identities = bundleIDsFor(app);
    std::optional<RunningApplication> front = env_.windows.frontmostApplication();
    if (front && inSet(identities, *front)) {
        inFront = Front::known;
        return targetOf(app, std::move(front));
    }
    for (RunningApplication& running : env_.windows.runningApplications()) {
        if (inSet(identities, running)) {
            return targetOf(app, std::move(running));
        }
    }
    inFront = front ? Front::known : Front::unknown;
    return targetOf(app, std::move(front));
}

SlideDriver::Target DesktopSlideDriver::targetWithoutWindows() {
    for (RunningApplication& reached : env_.bridges.reachableApplications()) {
        const PresentationApp kind = detectApp(reached.bundleIdentifier, std::nullopt);
        if (!override_ || *override_ == kind) {
            return targetOf(kind, std::move(reached));
        }
    }
    // Keys for the focus, as that kind of application takes them.
    if (override_) {
        return Target{*override_, std::nullopt, std::nullopt};
    }
    if (lastDriven_) {
        return Target{*lastDriven_, std::nullopt, std::nullopt};
    }
    return Target{};
}

// Unseen, a kind only remembered from earlier commands may no longer be what
// has the focus: its navigation keys do little harm elsewhere; a show's start
// key, or a number and Return in a terminal, do.
bool DesktopSlideDriver::onlyRemembered(const Target& target) const {
    return !env_.windows.seesWindows() && !target.running && !override_ &&
           target.app != PresentationApp::other;
}

void DesktopSlideDriver::noteDriven(const Target& target, bool carriedOut) {
    if (carriedOut && target.app != PresentationApp::other) {
        lastDriven_ = target.app;
    }
}

bool DesktopSlideDriver::perform(SlideCommand command) {
    Front front = Front::unknown;
    Target target = findTarget(front);
    if (target.app == PresentationApp::other && startsShow(command)) {
        for (RunningApplication& running : env_.windows.runningApplications()) {
            if (inSet(keynoteBundleIDs, running) || inSet(powerPointBundleIDs, running)) {
                front = Front::unknown;
                lastPresentation_ = running;
                const PresentationApp kind = detectApp(running.bundleIdentifier, std::nullopt);
                target = targetOf(kind, std::move(running));
                break;
            }
        }
    }
    if (startsShow(command) && onlyRemembered(target)) {
        return false;
    }
    const SlideAction action =
        actionForCommand(command, target.app, identityOf(target.running), showState());
    const bool carriedOut = deliver(action, target, front);
    noteDriven(target, carriedOut);
    return carriedOut;
}

bool DesktopSlideDriver::runAction(const SlideAction& action, const Target& target) {
    if (onlyRemembered(target)) {
        return false;  // a slide number and Return, typed into the unknown
    }
    const bool carriedOut = deliver(action, target, Front::unknown);
    noteDriven(target, carriedOut);
    return carriedOut;
}

ShowState DesktopSlideDriver::showState() const {
    return lastIsPlaying_ ? ShowState::playing : ShowState::notKnownToPlay;
}

bool DesktopSlideDriver::deliver(const SlideAction& action, const Target& target, Front front) {
    switch (action.kind()) {
        case SlideAction::Kind::keys:
            sendKeys(action.strokes(), target.running, front);
            return true;
        case SlideAction::Kind::bridge:
            if (const auto bridge = env_.bridges.bridgeFor(target)) {
                sendThroughBridge(*bridge, action, target);
                return true;
            }
            return deliver(action.withoutBridge(), target, front);
        case SlideAction::Kind::alreadyDone:
            return true;
        case SlideAction::Kind::unsupported:
            break;
    }
    return false;
}

void DesktopSlideDriver::sendKeys(std::span<const KeyStroke> strokes,
                                  const std::optional<RunningApplication>& running, Front front) {
    if (log.debugEnabled()) {
        std::string described;
        for (const KeyStroke& stroke : strokes) {
            described += (described.empty() ? "" : " ") + stroke.description();
        }
        log.debug("keys {} → {}", described, identityOf(running).value_or("front"));
    }
    // What was found in front a moment ago needs no second question: one
    // round trip less to the window system on every command.
    // Nothing to bring forward where no window can be seen: the keys go to
    // whatever has the focus, at once.
    if (!running || front == Front::known || !env_.windows.seesWindows() ||
        env_.windows.isActive(*running)) {
        env_.keys.postKeyStrokes(strokes);
        return;
    }
    env_.windows.activate(*running);
    env_.main.postAfter(activationDelay,
                        [weak = weak_from_this(),
                         delayed = std::vector<KeyStroke>(strokes.begin(), strokes.end())] {
                            if (auto self = weak.lock()) {
                                self->env_.keys.postKeyStrokes(delayed);
                            }
                        });
}

void DesktopSlideDriver::sendThroughBridge(PresentationBridge& bridge, const SlideAction& action,
                                           const Target& target) {
    const PresentationBridge::Command command = *action.command();
    log.debug("{} → {} bridge", PresentationBridge::Command::name(command.kind),
              caseName(target.app));
    bridge.perform(*target.running, command,
                   [weak = weak_from_this(), fallback = action.withoutBridge(),
                    target](Result<void, PresentationBridge::Error> done) {
                       if (const auto self = weak.lock()) {
                           self->bridgeAnswered(done, fallback, target);
                       }
                   });
}

void DesktopSlideDriver::bridgeAnswered(const Result<void, PresentationBridge::Error>& done,
                                        const SlideAction& fallback, const Target& target) {
    if (done.ok()) {
        problems_->note(std::nullopt);
        return;
    }
    problems_->note(fmt::format("{} command through the bridge failed: {}", caseName(target.app),
                                PresentationBridge::describe(done.error())));
    // The focus may have moved while the bridge worked: asked again.
    (void)deliver(fallback, target, Front::unknown);
}

}  // namespace varelo
