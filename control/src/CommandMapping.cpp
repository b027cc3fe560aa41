#include "varelo/control/CommandMapping.h"

#include <array>
#include <string>
#include <vector>

#include "varelo/control/AppDetection.h"

namespace varelo {
namespace {

using Key = KeyStroke::Key;
using Modifiers = KeyStroke::Modifiers;
using BridgeCommand = PresentationBridge::Command;

constexpr KeyStroke optionCommandP{Key::letter(U'p'), {Modifiers::option, Modifiers::command}};
constexpr KeyStroke shiftCommandReturn{Key::returnKey, {Modifiers::shift, Modifiers::command}};
constexpr KeyStroke commandReturn{Key::returnKey, Modifiers::command};
constexpr KeyStroke commandL{Key::letter(U'l'), Modifiers::command};
constexpr KeyStroke shiftCommandF{Key::letter(U'f'), {Modifiers::shift, Modifiers::command}};

// How X11 programs start a show where their keys differ from the table's.
struct StartKeys {
    KeyStroke fromBeginning;
    KeyStroke fromCurrent;
};

// Whether a program's start key also ends its show.
enum class StartKey { starts, toggles };

// Google Slides in a browser on Linux takes the keys it takes on Windows.
constexpr StartKeys googleSlidesStart{{Key::f5, {Modifiers::control, Modifiers::shift}},
                                      {Key::f5, Modifiers::control}};
// Evince, Atril and Zathura present from the current page on F5, Okular on
// Ctrl+Shift+P; Zathura's and Okular's keys toggle, and Zathura's show
// ignores Escape. qpdfview presents on F12, which no stroke carries, and
// MuPDF has no full-screen show.
constexpr std::array<std::string_view, 2> f5Classes{"evince", "atril"};
constexpr std::array<std::string_view, 1> zathuraClasses{"zathura"};
constexpr StartKeys f5Start{Key::f5, Key::f5};
constexpr std::array<std::string_view, 1> okularClasses{"okular"};
constexpr KeyStroke controlShiftP{Key::letter(U'p'), {Modifiers::control, Modifiers::shift}};
constexpr StartKeys okularStart{controlShiftP, controlShiftP};
constexpr std::array<std::string_view, 2> noStartClasses{"qpdfview", "mupdf"};

struct WindowClassShow {
    PresentationApp app;
    BundleIdentifierSet windowClasses;
    std::optional<StartKeys> keys;  // none: no stroke starts a show
    StartKey startKey;
    // The key that leaves the show, where Escape does not.
    std::optional<KeyStroke> endKey;
};
constexpr std::array<WindowClassShow, 5> windowClassShows{{
    {PresentationApp::googleSlides, browserBundleIDs, googleSlidesStart, StartKey::starts,
     std::nullopt},
    {PresentationApp::pdf, BundleIdentifierSet({}, f5Classes), f5Start, StartKey::starts,
     std::nullopt},
    {PresentationApp::pdf, BundleIdentifierSet({}, zathuraClasses), f5Start, StartKey::toggles,
     KeyStroke(Key::f5)},
    {PresentationApp::pdf, BundleIdentifierSet({}, okularClasses), okularStart, StartKey::toggles,
     std::nullopt},
    {PresentationApp::pdf, BundleIdentifierSet({}, noStartClasses), std::nullopt, StartKey::starts,
     std::nullopt},
}};

const WindowClassShow* windowClassShow(PresentationApp app,
                                       std::optional<std::string_view> bundleID) {
    if (!bundleID) {
        return nullptr;
    }
    for (const WindowClassShow& row : windowClassShows) {
        if (row.app == app && row.windowClasses.containsWindowClass(*bundleID)) {
            return &row;
        }
    }
    return nullptr;
}

SlideAction keys(KeyStroke stroke) {
    return SlideAction::keys({stroke});
}

// The kinds a bridge may reach.
bool bridgeable(PresentationApp app) {
    return app == PresentationApp::impress || app == PresentationApp::pdf;
}

BridgeCommand::Kind bridgeKind(SlideCommand command) {
    switch (command) {
        case SlideCommand::next:
            return BridgeCommand::Kind::next;
        case SlideCommand::previous:
            return BridgeCommand::Kind::previous;
        case SlideCommand::first:
            return BridgeCommand::Kind::first;
        case SlideCommand::last:
            return BridgeCommand::Kind::last;
        case SlideCommand::startFromBeginning:
            return BridgeCommand::Kind::startFromFirst;
        case SlideCommand::startFromCurrent:
            return BridgeCommand::Kind::startFromCurrent;
        case SlideCommand::end:
            break;
    }
    return BridgeCommand::Kind::end;
}

SlideAction startAction(SlideCommand command, PresentationApp app,
                        std::optional<std::string_view> bundleID, ShowState show) {
    const bool fromBeginning = command == SlideCommand::startFromBeginning;
    if (const WindowClassShow* own = windowClassShow(app, bundleID)) {
        if (!own->keys) {
            return SlideAction::unsupported();
        }
        if (own->startKey == StartKey::toggles && show == ShowState::playing) {
            return SlideAction::alreadyDone();
        }
        return keys(fromBeginning ? own->keys->fromBeginning : own->keys->fromCurrent);
    }
    switch (app) {
        case PresentationApp::keynote:
            return keys(optionCommandP);
        case PresentationApp::powerPoint:
        case PresentationApp::googleSlides:
            return keys(fromBeginning ? shiftCommandReturn : commandReturn);
        case PresentationApp::pdf:
            return keys(bundleID && acrobatBundleIDs.contains(*bundleID) ? commandL
                                                                         : shiftCommandF);
        case PresentationApp::impress:
            return keys(fromBeginning ? KeyStroke(Key::f5) : KeyStroke(Key::f5, Modifiers::shift));
        case PresentationApp::other:
            break;
    }
    return SlideAction::unsupported();
}

SlideAction endAction(PresentationApp app, std::optional<std::string_view> bundleID,
                      ShowState show) {
    if (const WindowClassShow* own = windowClassShow(app, bundleID); own && own->endKey) {
        // The key toggles: without a show it would start one.
        return show == ShowState::playing ? keys(*own->endKey) : SlideAction::alreadyDone();
    }
    return keys(Key::escape);
}

SlideAction keyAction(SlideCommand command, PresentationApp app,
                      std::optional<std::string_view> bundleID, ShowState show) {
    const bool pdf = app == PresentationApp::pdf;
    switch (command) {
        case SlideCommand::next:
            return keys(pdf ? Key::pageDown : Key::right);
        case SlideCommand::previous:
            return keys(pdf ? Key::pageUp : Key::left);
        case SlideCommand::first:
            return keys(Key::home);
        case SlideCommand::last:
            return keys(Key::end);
        case SlideCommand::startFromBeginning:
        case SlideCommand::startFromCurrent:
            return startAction(command, app, bundleID, show);
        case SlideCommand::end:
            return endAction(app, bundleID, show);
    }
    return SlideAction::unsupported();
}

}  // namespace

SlideAction actionForCommand(SlideCommand command, PresentationApp app,
                             std::optional<std::string_view> bundleID, ShowState show) {
    SlideAction byKeys = keyAction(command, app, bundleID, show);
    if (!bridgeable(app)) {
        return byKeys;
    }
    return SlideAction::bridge({bridgeKind(command)}, byKeys);
}

SlideAction actionForSlideNumber(std::int64_t slide, PresentationApp app) {
    if (slide <= 0) {
        return SlideAction::unsupported();
    }
    switch (app) {
        case PresentationApp::keynote:
        case PresentationApp::powerPoint:
        case PresentationApp::impress:
        case PresentationApp::googleSlides:
            break;
        case PresentationApp::pdf:
            return SlideAction::bridge({BridgeCommand::Kind::goTo, slide},
                                       SlideAction::unsupported());
        case PresentationApp::other:
            return SlideAction::unsupported();
    }
    const std::string digits = std::to_string(slide);
    std::vector<KeyStroke> strokes;
    strokes.reserve(digits.size() + 1);
    for (char digit : digits) {
        strokes.emplace_back(Key::digit(digit - '0'));
    }
    strokes.emplace_back(Key::returnKey);
    SlideAction typed = SlideAction::keys(std::move(strokes));
    if (app == PresentationApp::impress) {
        return SlideAction::bridge({BridgeCommand::Kind::goTo, slide}, typed);
    }
    return typed;
}

}  // namespace varelo
