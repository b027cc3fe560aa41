// varelo-remote beside a Secret Service (tests/env/with-secret-service): the
// secret goes to the keyring, and nothing to a file.

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>

#include "remote/RemoteTesting.h"
#include "varelo/platform/SecretServiceKeychain.h"

namespace varelo::test {
namespace {

TEST(RemoteCliKeyring, ThePairedSecretIsKeptInTheKeyringAndResumesFromThere) {
    ASSERT_STREQ(std::getenv("VARELO_SECRET_SERVICE"), "1")
        << "run me under tests/env/with-secret-service";
    TestHost host;
    CliUser user(CliUser::Keyring::inherited);

    const std::string printed = pairThroughCli(user, host, host.address());
    EXPECT_THAT(printed, ::testing::Not(::testing::HasSubstr("No keyring answers")));
    EXPECT_FALSE(std::filesystem::exists(user.secretsFile()));

    auto keyring = SecretServiceKeychain::open(std::chrono::seconds(10));
    ASSERT_TRUE(keyring.ok());
    const auto kept = (*keyring)->read("Orvanta.Varelo.remote.hosts", TestHost::hostID);
    ASSERT_TRUE(kept.ok() && kept->has_value());
    const auto record = host.record();
    ASSERT_EQ(record.secrets.size(), 1u);
    EXPECT_TRUE(std::equal(kept->value().bytes().begin(), kept->value().bytes().end(),
                           record.secrets.begin()->second.bytes().begin()));

    const auto next = user.run({"next"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.err, "");
}

}  // namespace
}  // namespace varelo::test
