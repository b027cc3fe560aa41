#pragma once

// A phone paired with varelo --headless the way a person does it:
// `varelo-remote pair ADDRESS:PORT` in one terminal, the host's question in
// another, both answered y once the codes match.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/HostProcess.h"
#include "remote/CliProcess.h"

namespace varelo::test {

// The two codes shown are the same; fails the calling test otherwise.
inline void pairAtTheConsole(HostProcess& host, CliUser& user, std::uint16_t port) {
    const std::size_t asked = host.out().size();
    CliProcess pairing(user, {"pair", "127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(pairing.waitForOutput("Does the host show the same code? [y/N] ")) << pairing.out();
    ASSERT_TRUE(host.waitForOutput("to control your presentations? [y/N] ", asked)) << host.out();
    const auto code = [](const std::string& text, std::size_t from) {
        const auto at = text.find("Code: ", from);
        return at == std::string::npos ? std::string() : text.substr(at + 6, 7);
    };
    EXPECT_THAT(code(host.out(), asked), ::testing::MatchesRegex("[0-9]{3} [0-9]{3}"));
    EXPECT_EQ(code(host.out(), asked), code(pairing.out(), 0));
    host.write("y\n");
    pairing.write("y\n");
    const auto result = pairing.finish();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(host.waitForOutput("allowed\npaired with ", asked)) << host.out();
}

}  // namespace varelo::test
