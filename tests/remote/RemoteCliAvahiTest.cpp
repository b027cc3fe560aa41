// varelo-remote finding hosts by DNS-SD: the real server announcing itself
// through Avahi, beside a private daemon on a private loopback
// (tests/env/with-avahi; each case under a wrapper of its own).

#include <gmock/gmock.h>

#include "platform/AvahiTestSupport.h"
#include "remote/RemoteTesting.h"
#include "varelo/testing/TestFiles.h"

namespace varelo::test {
namespace {

using ::testing::HasSubstr;
using RemoteCliAvahiTest = AvahiTest;

TEST_F(RemoteCliAvahiTest, DiscoverListsTheHostThatPairAndCommandsThenFindByNameAndIdentity) {
    TestHost host(TestHost::Advertising::avahi);
    const std::string port = std::to_string(host.port());
    CliUser user;

    const auto found = user.run({"discover"});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_THAT(found.out, ::testing::MatchesRegex("NAME +ADDRESS +PORT +ID\n"
                                                   "Stage Laptop  127.0.0.1  " +
                                                   port + "  " + TestHost::hostID + "\n"));

    EXPECT_THAT(pairThroughCli(user, host, "Stage Laptop"),
                HasSubstr("Pairing with Stage Laptop at 127.0.0.1:" + port + "...\n"));
    EXPECT_THAT(user.run({"discover"}).out,
                HasSubstr(TestHost::hostID + std::string("  paired\n")));

    // The address kept goes stale; the host is found by its identity.
    const auto hosts = user.configFolder() / "hosts.json";
    std::string kept = readText(hosts);
    kept.replace(kept.find(":" + port), port.size() + 1, ":1");
    writeText(hosts, kept);
    const auto next = user.run({"next"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_THAT(host.record().received, ::testing::Contains(R"({"slide":{"_0":"next"}})"));
    EXPECT_THAT(readText(hosts), HasSubstr("127.0.0.1:" + port));

    EXPECT_EQ(user.run({"--host", "Stage Laptop", "ping"}).status, 0);
    EXPECT_EQ(user.run({"--host", "Elsewhere", "ping"}).err,
              "varelo-remote: host not found: Elsewhere\n");
}

TEST_F(RemoteCliAvahiTest, DiscoverSaysWhenNoHostAnswers) {
    CliUser user;
    const auto found = user.run({"discover", "--timeout", "5"});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, "No Varelo host found on the network.\n");
    EXPECT_EQ(user.run({"pair", "Stage Laptop"}).err,
              "varelo-remote: host not found: Stage Laptop (no Varelo host answers on the "
              "network)\n");
}

}  // namespace
}  // namespace varelo::test
