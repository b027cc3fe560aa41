#pragma once

// Every English text the application core shows people or sends to phones,
// in one place. Each is the key of its translation; the front end's lookup
// (AppModel::Environment::localize) turns it into the user's language.
//
// Where a text would name what this desktop does not have, it says what is
// true here: "this computer" for the Mac, an X11 session for the privacy
// settings that grant access elsewhere, Impress for the office suites.

#include <string_view>

namespace varelo::texts {

// Notices to a phone.
inline constexpr std::string_view accessibilityNeeded =
    "Run Varelo in an X11 session with the XTEST extension on this computer to change slides.";
// Where the desktop asks its user before a program may press keys.
inline constexpr std::string_view keysNeedConsent =
    "To change slides, allow Varelo to press keys from its menu on this computer.";
inline constexpr std::string_view noPresentationApp =
    "Open your presentation in Impress, Google Slides or a PDF viewer on this computer, then try "
    "again.";
inline constexpr std::string_view magnifierNeedsCapture =
    "To use the magnifier, run Varelo in an X11 session that allows screen capture on this "
    "computer.";
// Where the desktop asks its user before a program may capture the screen.
inline constexpr std::string_view magnifierNeedsConsent =
    "To use the magnifier, allow screen capture from Varelo’s menu on this computer.";

// Pointers and blanking where nothing can be drawn: the desktop allows no
// program above the others; there is no display at all; the overlay's window
// did not come up on the presentation display.
inline constexpr std::string_view cannotDraw =
    "The screen can’t be drawn on: this desktop lets no program draw above the others.";
inline constexpr std::string_view noDisplayToDraw =
    "The screen can’t be drawn on: Varelo runs without a display on this computer.";
inline constexpr std::string_view drawingNotShown =
    "The screen can’t be drawn on right now: Varelo’s window did not open on the presentation "
    "display.";

// The status line.
inline constexpr std::string_view connectedTo = "Connected to ";
inline constexpr std::string_view devicesSuffix = " devices";
inline constexpr std::string_view waitingForPhone = "Waiting for your phone…";
inline constexpr std::string_view notVisible = "Not visible on the network";
inline constexpr std::string_view starting = "Starting…";

// Names of displays that do not name themselves.
inline constexpr std::string_view builtInDisplay = "Built-in Display";
inline constexpr std::string_view display = "Display";

// The name announced when the computer has none.
inline constexpr std::string_view fallbackComputerName = "Computer";

// The pairing question. The message's "%1" is the phone's name.
inline constexpr std::string_view pairingMessage = "Allow “%1” to control your presentations?";
inline constexpr std::string_view pairingDetail =
    "Check that your phone shows the same code. Only allow phones you own: a paired phone can "
    "change slides and draw on this computer’s screen.";
inline constexpr std::string_view allow = "Allow";
inline constexpr std::string_view dontAllow = "Don’t Allow";

}  // namespace varelo::texts
