#pragma once

// The English texts of the desktop front end, each the key of its
// translation (ui::translate). Where a text would name what this desktop
// does not have (the Mac, its System Settings), it says what is true here.

namespace varelo::ui::texts {

// The tray icon and the menu window.
inline constexpr const char* appName = "Varelo";
inline constexpr const char* accessibilityTitle = "Accessibility access needed";
inline constexpr const char* accessibilityDetail =
    "Varelo needs this to change slides for your phone. It types into your presentation through "
    "the XTEST extension of an X11 session.";
inline constexpr const char* accessibilityButton = "Check Again";
// The network warning: what stands in the way of phones, and what to do.
// The system's own words for the reason go to the log.
inline constexpr const char* portMoved =
    "Port %1 was in use; Varelo now listens on %2. Phones that saw the old port find it again "
    "through discovery, or pair again with the new address.";
inline constexpr const char* notDiscoverable =
    "Phones can’t find this computer by themselves on this network. In the phone app, connect "
    "to one of these addresses instead:";
inline constexpr const char* notDiscoverableNoAddress =
    "Phones can’t find this computer by themselves, and it has no network address right now. "
    "Connect it to the phone’s Wi-Fi.";
inline constexpr const char* notListening =
    "Phones can’t connect to this computer: Varelo cannot listen on the network right now. "
    "Varelo’s log says why.";
inline constexpr const char* slideOf = "Slide %1 of %2";
inline constexpr const char* pointerDisplay = "Pointer Display";
inline constexpr const char* pointerDisplayDetail =
    "Show the laser, spotlight and drawings on the screen your audience sees.";
inline constexpr const char* connected = "Connected";
inline constexpr const char* disconnect = "Disconnect";
inline constexpr const char* pairedPhones = "Paired phones";
inline constexpr const char* removeHelp = "Remove this phone. It will have to pair again.";
inline constexpr const char* noPairedPhones =
    "Open Varelo on your phone and choose this computer to pair. From a terminal, "
    "“varelo-remote pair” pairs the same way.";
inline constexpr const char* allowPairing = "Allow new phones to pair";
inline constexpr const char* openAtLogin = "Open at login";
inline constexpr const char* screenRecording = "Allow Screen Recording for the Magnifier…";
inline constexpr const char* getPhoneApp = "Get the Phone App";
inline constexpr const char* quit = "Quit";

// The pairing dialog's title; its other texts are the model's.
inline constexpr const char* pairingTitle = "Pairing Request";

// The welcome window.
inline constexpr const char* welcomeTitle = "Welcome to Varelo";
inline constexpr const char* welcomeHeading = "Varelo is running";
inline constexpr const char* welcomeSubheading = "It lives in the system tray of your panel.";
inline constexpr const char* welcomeSubheadingWindow =
    "Your desktop has no system tray, so it lives in its own small window.";
inline constexpr const char* stepAccessibility = "Allow Accessibility";
inline constexpr const char* stepAccessibilityDetail =
    "So your phone can change slides in Impress, Google Slides and PDFs.";
inline constexpr const char* stepAccessibilityButton = "Check Again";
inline constexpr const char* stepRecording = "Allow Screen Recording (optional)";
inline constexpr const char* stepRecordingDetail =
    "Only the magnifier needs it, to enlarge what’s on the screen. Nothing is recorded or sent "
    "anywhere.";
inline constexpr const char* stepRecordingButton = "Allow";
inline constexpr const char* stepPhone = "Open Varelo on your phone";
inline constexpr const char* stepPhoneDetail =
    "Choose this computer and check that both screens show the same code. Both devices need to be "
    "on the same Wi-Fi. From a terminal, “varelo-remote pair” pairs the same way.";
inline constexpr const char* done = "Done";

}  // namespace varelo::ui::texts
