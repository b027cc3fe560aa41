#pragma once

// Every key the host keeps in its settings store. The paired-device list has
// a key of its own, formed by the pairing store from its keychain service.

#include <string_view>

namespace varelo::settings {

// Boolean, default true (registered at start-up): new phones may ask to pair.
inline constexpr std::string_view allowPairing = "allowPairing";
// Integer, a display identifier; absent reads 0, which matches no display.
inline constexpr std::string_view presentationDisplay = "presentationDisplay";
// Boolean, default false: set once, on the first launch.
inline constexpr std::string_view launchedBefore = "launchedBefore";
// Text: the host's own stable identity, created once by the pairing store.
inline constexpr std::string_view hostID = "varelo.macID";
// Boolean, default false: the user let Varelo set LibreOffice to offer its pipe.
inline constexpr std::string_view readLibreOffice = "readLibreOffice";
// Boolean, default false: the pipe's item in LibreOffice's profile was put
// there by Varelo, which may take it out again.
inline constexpr std::string_view libreOfficePipeAdded = "libreOfficePipeAdded";
// Integer, a TCP port: the one the listener last opened, asked for again at
// its next start; absent (or not a port) lets it take any free one.
inline constexpr std::string_view listenPort = "listenPort";
// Boolean, default false; read at every listener start, never written.
inline constexpr std::string_view noPeerToPeer = "noPeerToPeer";
// Boolean, default false: the user let Varelo press keys through the desktop
// portal, which then starts its session again at the next start.
inline constexpr std::string_view portalKeysAllowed = "portalKeysAllowed";

}  // namespace varelo::settings
