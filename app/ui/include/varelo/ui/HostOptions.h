#pragma once

// What varelo's command line asks for:
//
//   varelo [--headless] [--port N] [--display-server x11|wayland] [--help]
//          [--version]
//
// --port N (or --port=N) makes the listener take port N or nothing; without
// it the listener takes the port it had last time, or any free one.
// --display-server (or --display-server=NAME) chooses X11 or Wayland over
// what the session suggests (DesktopBackend.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "varelo/base/Result.h"
#include "varelo/ui/DesktopBackend.h"

namespace varelo {

struct HostOptions {
    bool headless = false;
    bool help = false;
    bool version = false;
    std::optional<std::uint16_t> port;
    DisplayServerRequest displayServer = DisplayServerRequest::automatic;

    // The arguments after the program's name. The error is one line for the
    // user, without the program's name: "unknown option '--hedless'".
    [[nodiscard]] static Result<HostOptions, std::string> parse(
        const std::vector<std::string_view>& arguments);
};

}  // namespace varelo
