#pragma once

// From what RandR, or a Wayland compositor, says of its monitors to the
// host's display list: names, built-in flags, the main display, mirrors
// dropped, and identifiers that stay the same across restarts for the same
// monitor.

#include <optional>
#include <string>
#include <vector>

#include "varelo/platform/DisplayDescription.h"
#include "varelo/platform/Edid.h"

namespace varelo {

// Who made a monitor: the X server, one for each lit output (a connector),
// or a person, with `xrandr --setmonitor` (a virtual monitor).
enum class MonitorOrigin { output, user };
enum class MonitorRole { primary, secondary };

struct MonitorFacts {
    // RandR's name of the monitor: the connector's for an output's monitor,
    // the chosen one for a virtual monitor.
    std::string monitorName;
    // The name of its first output ("DP-1", "eDP-1"); empty when it has none.
    std::string connector;
    // The first output's EDID, where it has one.
    std::optional<Edid> edid;
    MonitorOrigin origin = MonitorOrigin::output;
    MonitorRole role = MonitorRole::secondary;
    DisplayBounds bounds;
    // What the display server says the monitor is where no EDID is read (a
    // Wayland compositor's make and model); empty when it does not know.
    std::string make{};
    std::string model{};
    // Device pixels to one unit of bounds.
    double scale{1.0};
};

// The displays, in the monitors' order. A display is named by its EDID's
// monitor name, else its model, else its connector. A monitor with the same
// bounds as an earlier one mirrors it and is dropped (a primary mirror makes
// the monitor it mirrors primary). The main display is the first primary
// monitor, else the first. An identifier is a 32-bit FNV-1a hash of the
// EDID's identity where there is an EDID, else of the connector's name (with
// the make and model where given), or of the name of a virtual monitor;
// monitors that would share one are told apart by their connectors, in an
// order that does not depend on the monitors' order, and 0 is never used.
[[nodiscard]] std::vector<DisplayDescription> describeMonitors(
    const std::vector<MonitorFacts>& monitors);

}  // namespace varelo
