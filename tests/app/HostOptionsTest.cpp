// varelo's command line, and what it says of a port it cannot use.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "varelo/ui/HostOptions.h"
#include "varelo/ui/HostServices.h"

namespace varelo {
namespace {

// An empty error marks a case that must parse; otherwise the whole message must match to the
// letter. The port stays nullopt when no --port is given, so "not given" can be told from a
// number. The table covers both ends, 1 and 65535, and their neighbours 0 and 65536, the last of
// which would wrap to 0 if it were squeezed into 16 bits unchecked.
TEST(HostOptions, ReadsThePortAndRefusesWhatIsNoPort) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::optional<std::uint16_t> port;
        std::string error;
    };
    const Case cases[] = {
        {{}, std::nullopt, ""},
        {{"--port", "51234"}, 51234, ""},
        {{"--port=1"}, 1, ""},
        {{"--headless", "--port", "65535"}, 65535, ""},
        {{"--port", "0"}, std::nullopt, "--port takes a port number from 1 to 65535, not '0'"},
        {{"--port=65536"}, std::nullopt, "--port takes a port number from 1 to 65535, not '65536'"},
        {{"--port", "-5"}, std::nullopt, "--port takes a port number from 1 to 65535, not '-5'"},
        {{"--port", "40123x"},
         std::nullopt,
         "--port takes a port number from 1 to 65535, not '40123x'"},
        {{"--port="}, std::nullopt, "--port takes a port number from 1 to 65535, not ''"},
        {{"--port"}, std::nullopt, "--port needs a port number, as in --port 51234"},
        {{"--prot", "5"}, std::nullopt, "unknown option '--prot'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const auto options = HostOptions::parse(c.arguments);
        if (!c.error.empty()) {
            // ASSERT rather than EXPECT, since error() may only be read when parsing failed. It
            // leaves the whole test, so the cases after a failing one do not run.
            ASSERT_FALSE(options);
            EXPECT_EQ(options.error(), c.error);
            continue;
        }
        ASSERT_TRUE(options) << options.error();
        EXPECT_EQ(options->port, c.port);
    }
    const auto all = HostOptions::parse({"--headless", "--version", "-h"});
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->headless && all->version && all->help);
    EXPECT_EQ(all->displayServer, DisplayServerRequest::automatic);
}

// The server in a failing case is a mere filler: the loop moves on before comparing it. Values are
// case-sensitive, a repeated option takes its last value, and a name with text stuck to it is an
// unknown option, not a value.
TEST(HostOptions, ReadsTheDisplayServer) {
    struct Case {
        std::vector<std::string_view> arguments;
        DisplayServerRequest server;
        std::string error;
    };
    const Case cases[] = {
        {{"--display-server", "x11"}, DisplayServerRequest::x11, ""},
        {{"--display-server=wayland"}, DisplayServerRequest::wayland, ""},
        {{"--display-server=x11", "--display-server", "wayland"},
         DisplayServerRequest::wayland,
         ""},
        {{"--display-server", "X11"}, {}, "--display-server takes x11 or wayland, not 'X11'"},
        {{"--display-server="}, {}, "--display-server takes x11 or wayland, not ''"},
        {{"--display-server"}, {}, "--display-server needs x11 or wayland"},
        {{"--display-serverx11"}, {}, "unknown option '--display-serverx11'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const auto options = HostOptions::parse(c.arguments);
        if (!c.error.empty()) {
            ASSERT_FALSE(options);
            EXPECT_EQ(options.error(), c.error);
            continue;
        }
        ASSERT_TRUE(options) << options.error();
        EXPECT_EQ(options->displayServer, c.server);
    }
}

// Port 0 lets the system pick a free port, which the acceptor then holds by listening on it, so
// the test depends on no fixed number.
TEST(HostOptions, APortThatIsTakenIsRefusedInWordsAndAFreeOneIsNot) {
    asio::io_context io;
    asio::ip::tcp::acceptor blocker(io, asio::ip::tcp::endpoint(asio::ip::tcp::v4(), 0));
    const std::uint16_t taken = blocker.local_endpoint().port();
    const auto refusal = HostServices::portRefusal(taken);
    ASSERT_TRUE(refusal);
    // Only the start and the advice are compared; the reason between them is left open.
    EXPECT_THAT(*refusal, ::testing::StartsWith("varelo: cannot listen on port " +
                                                std::to_string(taken) + ": "));
    EXPECT_THAT(*refusal, ::testing::HasSubstr("choose another port with --port"));

    // The same number must be accepted once its holder is gone, which shows that the refusal came
    // from the listener and not from the port itself.
    blocker.close();
    EXPECT_EQ(HostServices::portRefusal(taken), std::nullopt);
}

}  // namespace
}  // namespace varelo
