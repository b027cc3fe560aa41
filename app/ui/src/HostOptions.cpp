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

}  // namespace

Result<HostOptions, std::string> HostOptions::parse(
    const std::vector<std::string_view>& arguments) {
    HostOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (argument == "--headless") {
            options.headless = true;
        } else if (argument == "--port" || argument.starts_with("--port=")) {
            std::string_view value;
            if (argument == "--port") {
                if (i + 1 == arguments.size()) {
                    return fail(std::string("--port needs a port number, as in --port 51234"));
                }
                value = arguments[++i];
            } else {
                value = argument.substr(std::string_view("--port=").size());
            }
            auto port = portFrom(value);
            if (!port) {
                return fail(port.error());
            }
            options.port = *port;
        } else {
            return fail("unknown option '" + std::string(argument) + "'");
        }
    }
    return options;
}

}  // namespace varelo
