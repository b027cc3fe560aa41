/*
 * GoogleTest finds these PrintTo overloads by argument-dependent lookup, so they belong in the
 * namespace of the types they print. Composite values pass their parts on to the other overloads,
 * writing to the same stream. Absent optional fields come out as placeholder text.
 */
#pragma once

// Readable failure messages for the control layer's values.

#include <ostream>

#include "varelo/control/KeyStroke.h"
#include "varelo/control/PresentationBridge.h"
#include "varelo/control/PresentationMonitor.h"
#include "varelo/control/RunningApplication.h"
#include "varelo/control/SlideAction.h"
#include "varelo/control/SlideDriver.h"

namespace varelo {

inline void PrintTo(const KeyStroke& stroke, std::ostream* out) {
    *out << stroke.description();
}

inline void PrintTo(const PresentationBridge::Command& command, std::ostream* out) {
    *out << PresentationBridge::Command::name(command.kind);
    // The slide number is printed for goTo alone; other kinds show just their name.
    if (command.kind == PresentationBridge::Command::Kind::goTo) {
        *out << ' ' << command.slide;
    }
}

inline void PrintTo(const SlideAction& action, std::ostream* out) {
    switch (action.kind()) {
        case SlideAction::Kind::keys:
            *out << "keys";
            // Keys alone breaks out to the stroke list below, the other cases return; with no
            // strokes it reads "keys[ ]".
            break;
        case SlideAction::Kind::bridge:
            *out << "bridge(";
            PrintTo(*action.command(), out);
            *out << ") else ";
            // Recurses on the fallback, ending once that is not itself a bridge action, as in
            // "bridge(...) else unsupported".
            PrintTo(action.withoutBridge(), out);
            return;
        case SlideAction::Kind::alreadyDone:
            *out << "already done";
            return;
        case SlideAction::Kind::unsupported:
            *out << "unsupported";
            return;
    }
    *out << "[";
    for (const KeyStroke& stroke : action.strokes()) {
        *out << ' ' << stroke.description();
    }
    *out << " ]";
}

inline void PrintTo(const RunningApplication& application, std::ostream* out) {
    *out << application.bundleIdentifier.value_or("(no identity)") << " window "
         << application.window;
}

inline void PrintTo(const SlideDriver::Target& target, std::ostream* out) {
    *out << caseName(target.app) << " / ";
    if (target.running) {
        PrintTo(*target.running, out);
    } else {
        *out << "(no application)";
    }
    *out << " / " << target.name.value_or("(no name)");
}

inline void PrintTo(const PresentationMonitor::Reading& reading, std::ostream* out) {
    // A missing number becomes a dash, as in "slide 3 of -". Notes are quoted below so that empty
    // ones differ from absent ones.
    const auto number = [](const std::optional<std::int64_t>& n) {
        return n ? std::to_string(*n) : std::string("-");
    };
    *out << "slide " << number(reading.slide) << " of " << number(reading.count)
         << (reading.playing ? ", playing" : ", not playing") << ", notes "
         << (reading.notes ? "\"" + *reading.notes + "\"" : std::string("-"));
}

}  // namespace varelo
