#pragma once

// What the menu window shows, derived from the application model's
// published state: which sections are there, in order, and what they say.
// The window (MenuWindow) is built from this alone, so a change of the
// model that changes nothing here redraws nothing.
//
// Texts are in the user's language (ui::translate); names that phones and
// displays chose are kept as they came and shown as plain text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "varelo/app/AppModel.h"

namespace varelo::ui {

// Where the phone application is found.
inline constexpr const char* phoneAppLink = "https://apps.apple.com/search?term=Varelo";

struct MenuContent {
    struct Presentation {
        std::string appName;
        bool playing = false;
        // "Slide 3 of 12"; none unless both numbers are known.
        std::optional<std::string> slide;
        bool operator==(const Presentation&) const = default;
    };
    struct Display {
        std::uint32_t id = 0;
        std::string name;
        // The connector in small print; empty when unknown or the name.
        std::string connector{};
        bool operator==(const Display&) const = default;
    };
    struct Phone {
        // The connection's identity for a connected phone, the device's
        // identifier for a paired one.
        std::string id;
        std::string name;
        // Small print that tells it from another phone of the same name in
        // its list: when it paired, and a short identifier where even that
        // is the same. Empty for a name that is shown once.
        std::string detail{};
        bool operator==(const Phone&) const = default;
    };

    // Header.
    std::string statusText;
    bool phoneConnected = false;
    // Shown only when there is something to say.
    bool accessibilityCard = false;
    // How the permission to press keys stands, for the card's words.
    PermissionState keysState = PermissionState::unavailable;
    // What stands between phones and this computer, and the addresses to
    // type when discovery cannot help; none while a phone is connected
    // (it found us).
    std::optional<std::string> networkWarning;
    std::vector<std::string> addresses;
    std::optional<Presentation> presentation;
    // Two or more displays to choose from; empty otherwise.
    std::vector<Display> displays;
    std::uint32_t presentationDisplay = 0;
    std::vector<Phone> connected;
    // Always shown; empty: the hint to pair.
    std::vector<Phone> paired;
    // The paired phone whose removal waits for a yes (MenuWindow's own
    // state, see askingToRemove).
    std::optional<Phone> removalAsked;
    bool allowPairing = true;
    bool launchAtLogin = false;
    bool screenRecordingButton = false;
    // The LibreOffice switch, under the other two, and what to know about it.
    bool readLibreOffice = false;
    std::optional<std::string> libreOfficeNote;
    // Said once, under the switches, when secrets go to a private file.
    std::optional<std::string> keychainNotice;
    // Under the status: the display server, and what it does not allow.
    std::optional<std::string> displayServer;

    bool operator==(const MenuContent&) const = default;

    [[nodiscard]] static MenuContent of(const AppModel& model,
                                        const std::optional<std::string>& keychainNotice = {},
                                        const std::optional<std::string>& displayServer = {});
    // The same content, asking whether to remove the paired phone with that
    // identifier; unchanged when none is asked for or it is gone already.
    [[nodiscard]] MenuContent askingToRemove(const std::optional<std::string>& deviceID) const;

    // The sections shown, top to bottom ("header", "accessibility",
    // "network", "presentation", "displays", "connected", "paired",
    // "switches", "screenRecording", "footer"): for the log and for tests.
    [[nodiscard]] std::vector<std::string> sections() const;
};

}  // namespace varelo::ui
