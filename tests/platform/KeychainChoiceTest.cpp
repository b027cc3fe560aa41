// Start-up without a keyring: the probe gives up quickly and the private
// file takes over, with its notice. (With a keyring: SecretServiceKeychainTest.)

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "varelo/platform/KeychainChoice.h"
#include "varelo/testing/ScopedEnv.h"
#include "varelo/testing/TemporaryFolder.h"

namespace varelo {
namespace {

TEST(KeychainChoice, WithoutABusSecretsGoToThePrivateFile) {
    test::TemporaryFolder home;
    test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string());

    const auto started = std::chrono::steady_clock::now();
    KeychainChoice choice = chooseKeychain(std::chrono::seconds(5), home / "secrets.json");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    ASSERT_NE(choice.keychain, nullptr);
    EXPECT_EQ(choice.kind, KeychainChoice::Kind::privateFile);
    EXPECT_EQ(choice.notice, "Secrets are kept in a private file because no keyring is available.");
    ASSERT_TRUE(choice.keychain->store("Orvanta.Varelo.devices", "phone", "label", {}));
    EXPECT_TRUE(std::filesystem::exists(home / "secrets.json"));
}

TEST(KeychainChoice, ABusThatNeverAnswersCannotHangStartUp) {
    test::TemporaryFolder home;
    // A socket that takes connections into its backlog and never speaks.
    const std::string path = (home / "silent-bus").string();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path);

    const auto started = std::chrono::steady_clock::now();
    const KeychainChoice choice =
        chooseKeychain(std::chrono::milliseconds(300), home / "secrets.json");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(choice.kind, KeychainChoice::Kind::privateFile);
    EXPECT_TRUE(choice.notice);
    ::close(listener);
}

}  // namespace
}  // namespace varelo
