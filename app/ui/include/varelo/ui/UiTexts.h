#pragma once

// The English texts of the desktop front end, each the key of its
// translation (ui::translate). Where a text would name what this desktop
// does not have (the Mac, its System Settings), it says what is true here.

namespace varelo::ui::texts {

// The tray icon and the menu window.
inline constexpr const char* appName = "Varelo";
inline constexpr const char* accessibilityTitle = "Key strokes unavailable";
inline constexpr const char* accessibilityDetail =
    "Varelo needs them to change slides for your phone. It types into your presentation through "
    "the XTEST extension of an X11 session.";
inline constexpr const char* accessibilityButton = "Check Again";
// The same card where the desktop asks its user (the desktop portal), for
// each state of the permission; the button shows the desktop's dialog.
inline constexpr const char* keysNotAskedTitle = "Key strokes not allowed yet";
inline constexpr const char* keysNotAskedDetail =
    "Varelo needs them to change slides for your phone. Your desktop asks you once whether "
    "Varelo may press keys.";
inline constexpr const char* keysAskingTitle = "Waiting for your answer";
inline constexpr const char* keysAskingDetail =
    "Your desktop is asking whether Varelo may press keys. Answer in its dialog.";
inline constexpr const char* keysRefusedTitle = "Key strokes not allowed";
inline constexpr const char* keysRefusedDetail =
    "Varelo may not press keys: the desktop’s permission was refused or taken back. Your phone "
    "can’t change slides until you allow it.";
inline constexpr const char* keysAllowButton = "Allow Varelo to Press Keys";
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
// The display server, under the status; "%1" lists what is not available.
inline constexpr const char* onX11 = "Runs on X11.";
inline constexpr const char* onWayland = "Runs on Wayland.";
inline constexpr const char* onWaylandWithout = "Runs on Wayland. Not available here: %1.";
inline constexpr const char* waylandNoOverlay = "the pointer and blanking";
inline constexpr const char* waylandNoKeys = "key strokes";
inline constexpr const char* waylandNoWindows = "finding the presentation’s window";
inline constexpr const char* waylandNoCapture = "the magnifier";
// Where keys go through the desktop portal (GNOME on Wayland).
inline constexpr const char* waylandPortalKeys =
    "Key strokes go through your desktop’s permission.";
inline constexpr const char* slideOf = "Slide %1 of %2";
inline constexpr const char* pointerDisplay = "Pointer Display";
inline constexpr const char* pointerDisplayDetail =
    "Show the laser, spotlight and drawings on the screen your audience sees.";
inline constexpr const char* connected = "Connected";
inline constexpr const char* disconnect = "Disconnect";
inline constexpr const char* pairedPhones = "Paired phones";
inline constexpr const char* removeHelp = "Remove this phone. It will have to pair again.";
// Under a name that two phones share. "%1": the date and time.
inline constexpr const char* pairedOn = "paired %1";
// The question before a removal. "%1": the phone's name.
inline constexpr const char* removeQuestion = "Remove “%1”? It will have to pair again.";
inline constexpr const char* remove = "Remove";
inline constexpr const char* cancel = "Cancel";
inline constexpr const char* noPairedPhones =
    "Open Varelo on your phone and choose this computer to pair. From a terminal, "
    "“varelo-remote pair” pairs the same way.";
inline constexpr const char* allowPairing = "Allow new phones to pair";
inline constexpr const char* openAtLogin = "Open at login";
inline constexpr const char* screenRecording = "Screen Capture for the Magnifier: Check Again";
inline constexpr const char* getPhoneApp = "Get the Phone App";
// The LibreOffice switch, and what it may have to say under it.
inline constexpr const char* readLibreOffice = "Read slides from LibreOffice";
inline constexpr const char* libreOfficeQuitFirst =
    "Quit LibreOffice so that Varelo can change its settings. It does so as soon as LibreOffice "
    "has closed.";
inline constexpr const char* libreOfficeRestart = "Restart LibreOffice for this to take effect.";
inline constexpr const char* libreOfficeCannotRead =
    "Varelo can’t read LibreOffice’s settings, so it leaves them as they are.";
inline constexpr const char* libreOfficeUsedByOthers =
    "LibreOffice is already set up for another connection, so Varelo leaves that setting as it "
    "is.";
inline constexpr const char* libreOfficeNotChanged =
    "Varelo couldn’t change LibreOffice’s settings.";
inline constexpr const char* quit = "Quit";
// Closing the menu window of its own (no tray) while phones are connected.
inline constexpr const char* quitOnePhone = "A phone is connected. Quit Varelo?";
inline constexpr const char* quitPhones = "%1 phones are connected. Quit Varelo?";

// The pairing dialog's title; its other texts are the model's.
inline constexpr const char* pairingTitle = "Pairing Request";

// The welcome window.
inline constexpr const char* welcomeTitle = "Welcome to Varelo";
inline constexpr const char* welcomeHeading = "Varelo is running";
inline constexpr const char* welcomeSubheading = "It lives in the system tray of your panel.";
inline constexpr const char* welcomeSubheadingWindow =
    "Your desktop has no system tray, so it lives in its own small window.";
inline constexpr const char* stepAccessibility = "Key strokes";
inline constexpr const char* stepAccessibilityDetail =
    "So your phone can change slides in Impress, Google Slides and PDFs. Varelo types their keys "
    "through the XTEST extension of an X11 session.";
inline constexpr const char* stepAccessibilityButton = "Check Again";
inline constexpr const char* stepRecording = "Screen capture (optional)";
inline constexpr const char* stepRecordingDetail =
    "Only the magnifier needs it, to enlarge what’s on the screen. Nothing is recorded or sent "
    "anywhere.";
inline constexpr const char* stepRecordingButton = "Check Again";
inline constexpr const char* stepPhone = "Open Varelo on your phone";
inline constexpr const char* stepPhoneDetail =
    "Choose this computer and check that both screens show the same code. Both devices need to be "
    "on the same Wi-Fi. From a terminal, “varelo-remote pair” pairs the same way.";
inline constexpr const char* stepLibreOffice = "Read slides from LibreOffice (optional)";
inline constexpr const char* stepLibreOfficeDetail =
    "So your phone shows the slide number and notes from Impress. Varelo adds one setting to "
    "LibreOffice’s profile; turning it off in the menu takes it out again.";
inline constexpr const char* stepLibreOfficeButton = "Turn On";
inline constexpr const char* done = "Done";
// What a screen reader says for a step's green check.
inline constexpr const char* stepDone = "Working";

}  // namespace varelo::ui::texts
