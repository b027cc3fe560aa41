/*
 * Turns the command line into HostOptions, or into an error text for the user. parse walks the
 * arguments once from left to right; isOption recognises an option that takes a value, valueOf
 * fetches the value, and portFrom or displayServerFrom checks it. The first bad argument ends the
 * parse, and a repeated option keeps its last value.
 */
#include "varelo/ui/HostOptions.h"

#include "varelo/link/HostAddress.h"

namespace varelo {
namespace {

Result<std::uint16_t, std::string> portFrom(std::string_view text) {
    if (const auto port = HostAddress::parsePort(text)) {
        return *port;
    }
    return fail("--port takes a port number from 1 to 65535, not '" + std::string(text) + "'");
}

Result<DisplayServerRequest, std::string> displayServerFrom(std::string_view text) {
    if (text == "x11") {
        return DisplayServerRequest::x11;
    }
    if (text == "wayland") {
        return DisplayServerRequest::wayland;
    }
    return fail("--display-server takes x11 or wayland, not '" + std::string(text) + "'");
}

// The value of "--name VALUE" or "--name=VALUE"; none when it is missing.
std::optional<std::string_view> valueOf(std::string_view name,
                                        const std::vector<std::string_view>& arguments,
                                        std::size_t& i) {
    const std::string_view argument = arguments[i];
    if (argument == name) {
        if (i + 1 == arguments.size()) {
            return std::nullopt;
        }
        // Moving i, which belongs to the loop in parse, keeps the value from being read as an
        // option next. The argument is taken whatever it looks like: "--port --headless" hands
        // "--headless" to portFrom.
        return arguments[++i];
    }
    // Needs an argument that isOption has accepted. "--port=51234" is cut after 6 + 1 characters
    // and leaves "51234"; "--port=" leaves an empty value.
    return argument.substr(name.size() + 1);
}

bool isOption(std::string_view argument, std::string_view name) {
    // The equals sign must follow the name directly, so "--ports" does not pass for "--port".
    return argument == name ||
           (argument.starts_with(name) && argument.substr(name.size()).starts_with('='));
}

}  // namespace

// The list must not include the program's own name, which would be refused as an unknown option.
Result<HostOptions, std::string> HostOptions::parse(
    const std::vector<std::string_view>& arguments) {
    HostOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            // Parsing goes on after this, so a bad argument later in the line still fails.
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (argument == "--headless") {
            options.headless = true;
        } else if (isOption(argument, "--port")) {
            const auto value = valueOf("--port", arguments, i);
            if (!value) {
                return fail(std::string("--port needs a port number, as in --port 51234"));
            }
            auto port = portFrom(*value);
            if (!port) {
                return fail(port.error());
            }
            options.port = *port;
        } else if (isOption(argument, "--display-server")) {
            const auto value = valueOf("--display-server", arguments, i);
            if (!value) {
                return fail(std::string("--display-server needs x11 or wayland"));
            }
            auto server = displayServerFrom(*value);
            if (!server) {
                return fail(server.error());
            }
            options.displayServer = *server;
        } else {
            return fail("unknown option '" + std::string(argument) + "'");
        }
    }
    return options;
}

}  // namespace varelo
