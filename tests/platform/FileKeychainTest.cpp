#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "varelo/platform/FileKeychain.h"
#include "varelo/testing/ScopedEnv.h"
#include "varelo/testing/TemporaryFolder.h"
#include "varelo/testing/TestFiles.h"

namespace varelo {
namespace {

using test::modeOf;
using test::readText;
using test::writeText;

constexpr std::string_view service = "Orvanta.Varelo.devices";

Keychain::Secret secretFrom(std::uint8_t first) {
    Keychain::Secret secret{};
    const auto bytes = secret.mutableBytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i * 7);
    }
    bytes[3] = 0;  // zero bytes must survive
    bytes[31] = 0;
    return secret;
}

class FileKeychainTest : public ::testing::Test {
protected:
    test::TemporaryFolder home;
    std::filesystem::path folder = home / "data" / "varelo";
    std::filesystem::path file = folder / "secrets.json";
    FileKeychain keychain{file};

    std::optional<Keychain::Secret> read(std::string_view account) {
        auto result = keychain.read(service, account);
        EXPECT_TRUE(result.ok());
        return result ? *result : std::nullopt;
    }
};

TEST_F(FileKeychainTest, StoresReplacesAndRemovesSecretsByAccount) {
    EXPECT_EQ(read("phone-1"), std::nullopt);
    ASSERT_TRUE(keychain.store(service, "phone-1", "Varelo pairing: Ana", secretFrom(1)));
    ASSERT_TRUE(keychain.store(service, "PHONE-1", "Varelo pairing: Bo", secretFrom(2)));
    ASSERT_TRUE(keychain.store("Other.service", "phone-1", "other", secretFrom(3)));
    EXPECT_EQ(read("phone-1"), secretFrom(1));
    EXPECT_EQ(read("PHONE-1"), secretFrom(2)) << "accounts differ by letter case";

    ASSERT_TRUE(keychain.store(service, "phone-1", "Varelo pairing: Ana 2", secretFrom(9)));
    EXPECT_EQ(FileKeychain(file).read(service, "phone-1")->value(), secretFrom(9));

    ASSERT_TRUE(keychain.remove(service, "phone-1"));
    EXPECT_EQ(read("phone-1"), std::nullopt);
    EXPECT_EQ(read("PHONE-1"), secretFrom(2));
    EXPECT_EQ(keychain.read("Other.service", "phone-1")->value(), secretFrom(3));
    EXPECT_TRUE(keychain.remove(service, "never-stored"));
}

TEST_F(FileKeychainTest, FileIsPrivateAndKeepsTheLabel) {
    ASSERT_TRUE(keychain.store(service, "phone-1", "Varelo pairing: Ana’s phone", secretFrom(1)));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
    const auto json = nlohmann::json::parse(readText(file));
    EXPECT_EQ(json[service]["phone-1"]["label"], "Varelo pairing: Ana’s phone");
}

TEST_F(FileKeychainTest, AnItemNotHoldingExactly32BytesIsAbsent) {
    std::filesystem::create_directories(folder);
    // 31 and 33 bytes, not base64, not text; and 32 zero bytes, which count.
    const nlohmann::json items = {
        {"short", {{"secret", std::string(40, 'A') + "AA=="}}},
        {"long", {{"secret", std::string(44, 'A')}}},
        {"garbled", {{"secret", "*not base64*"}}},
        {"number", {{"secret", 7}}},
        {"exact", {{"secret", std::string(40, 'A') + "AAA="}}},
    };
    writeText(file, nlohmann::json{{std::string(service), items}}.dump());
    EXPECT_EQ(read("exact"), Keychain::Secret{});
    for (const char* account : {"short", "long", "garbled", "number"}) {
        EXPECT_EQ(read(account), std::nullopt) << account;
    }
}

TEST_F(FileKeychainTest, ADamagedFileHoldsNothingAndIsKeptAsideOnTheNextStore) {
    std::filesystem::create_directories(folder);
    writeText(file, "{\"Orvanta.Varelo.devices\": {");
    EXPECT_EQ(read("phone-1"), std::nullopt);
    EXPECT_TRUE(keychain.remove(service, "phone-1"));
    EXPECT_EQ(readText(file), "{\"Orvanta.Varelo.devices\": {") << "remove rewrites nothing";

    ASSERT_TRUE(keychain.store(service, "phone-1", "label", secretFrom(1)));
    EXPECT_EQ(read("phone-1"), secretFrom(1));
    EXPECT_EQ(readText(folder / "secrets.json.corrupt"), "{\"Orvanta.Varelo.devices\": {");

    // Damaged again: the first copy stays, the second goes beside it.
    writeText(file, "second damage");
    ASSERT_TRUE(keychain.store(service, "phone-2", "label", secretFrom(2)));
    EXPECT_EQ(read("phone-2"), secretFrom(2));
    EXPECT_EQ(readText(folder / "secrets.json.corrupt"), "{\"Orvanta.Varelo.devices\": {");
    EXPECT_EQ(readText(folder / "secrets.json.corrupt.2"), "second damage");
}

// Out of descriptors, the file cannot even be opened: that is an error for
// the operation, and the file with every earlier pairing stays as it was.
// Run in a child, whose descriptor table can be filled without harm.
TEST_F(FileKeychainTest, AFileThatCannotBeOpenedIsAnErrorAndKeepsEveryEarlierPairing) {
    ASSERT_TRUE(keychain.store(service, "phone-1", "label", secretFrom(1)));
    ASSERT_TRUE(keychain.store(service, "phone-2", "label", secretFrom(2)));
    const std::string before = readText(file);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit few{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &few) != 0) {
            ::_exit(10);
        }
        while (::dup(0) >= 0) {
        }
        const bool stored = keychain.store(service, "phone-3", "label", secretFrom(3)).ok();
        const bool read = keychain.read(service, "phone-1").ok();
        const bool removed = keychain.remove(service, "phone-2").ok();
        ::_exit(stored || read || removed ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "an operation on an unopenable file succeeded";

    EXPECT_EQ(readText(file), before);
    EXPECT_FALSE(std::filesystem::exists(folder / "secrets.json.corrupt"));
    FileKeychain restarted(file);
    EXPECT_EQ(restarted.read(service, "phone-1")->value(), secretFrom(1));
    EXPECT_EQ(restarted.read(service, "phone-2")->value(), secretFrom(2));
}

TEST_F(FileKeychainTest, TemporaryFilesOfAnInterruptedWriteAreRemovedWhenMade) {
    std::filesystem::create_directories(folder);
    for (const char* name :
         {"secrets.json.a1B2c3", "secrets.json.corrupt", "secrets.json.corrupt.2",
          "secrets.json.a1B2c34", "settings.json.a1B2c3"}) {
        writeText(folder / name, "left");
    }
    FileKeychain made(file);
    EXPECT_FALSE(std::filesystem::exists(folder / "secrets.json.a1B2c3"));
    for (const char* name : {"secrets.json.corrupt", "secrets.json.corrupt.2",
                             "secrets.json.a1B2c34", "settings.json.a1B2c3"}) {
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    }
}

TEST_F(FileKeychainTest, NamesThatWouldNameAnotherItemAreRefused) {
    using namespace std::string_view_literals;
    ASSERT_TRUE(keychain.store(service, "victim", "label", secretFrom(1)));
    for (std::string_view bad : {"victim\0evil"sv, "\xC3\x28"sv, "\xED\xA0\x80"sv, "\xC0\xAF"sv}) {
        EXPECT_EQ(keychain.store(service, bad, "label", secretFrom(2)).error(),
                  KeychainError::invalidName);
        EXPECT_EQ(keychain.read(service, bad).error(), KeychainError::invalidName);
        EXPECT_EQ(keychain.remove(service, bad).error(), KeychainError::invalidName);
    }
    EXPECT_EQ(read("victim"), secretFrom(1));
    EXPECT_TRUE(keychain.store(service, "", "an empty name is a name", secretFrom(3)));
}

TEST(FileKeychainPath, FollowsXdgDataHome) {
    test::ScopedEnv data("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(FileKeychain::defaultPath(), "/srv/data/varelo/secrets.json");
}

}  // namespace
}  // namespace varelo
