// Runs under tests/env/with-secret-service, which gives each run a private
// session bus and an unlocked GNOME Keyring. Without them these tests fail.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "varelo/platform/FileKeychain.h"
#include "varelo/platform/KeychainChoice.h"
#include "varelo/platform/SecretServiceKeychain.h"

namespace varelo {
namespace {

constexpr std::string_view service = "Orvanta.Varelo.devices";

Keychain::Secret secretFrom(std::uint8_t first) {
    Keychain::Secret secret{};
    const auto bytes = secret.mutableBytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i * 13);
    }
    bytes[0] = 0;
    bytes[16] = 0;
    bytes[31] = 0;
    return secret;
}

// What libsecret itself finds for the account, bypassing the class under test.
struct FoundItem {
    std::string label;
    std::string bytes;
};

std::vector<FoundItem> search(std::string_view account) {
    const std::string serviceName(service), accountName(account);
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"),
                        const_cast<char*>(serviceName.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("account"),
                        const_cast<char*>(accountName.c_str()));
    SecretService* secretService =
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
    GList* items = secret_service_search_sync(
        secretService, nullptr, attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                       SECRET_SEARCH_LOAD_SECRETS),
        nullptr, nullptr);
    std::vector<FoundItem> found;
    for (GList* node = items; node != nullptr; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        FoundItem entry;
        gchar* label = secret_item_get_label(item);
        entry.label = label;
        g_free(label);
        if (SecretValue* value = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            entry.bytes.assign(bytes, length);
            secret_value_unref(value);
        }
        found.push_back(entry);
    }
    g_list_free_full(items, g_object_unref);
    g_object_unref(secretService);
    g_hash_table_unref(attributes);
    return found;
}

// Locks the default collection the way a screen lock or the user does.
void lockKeyring() {
    SecretService* secretService = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    ASSERT_NE(secretService, nullptr);
    SecretCollection* collection = secret_collection_for_alias_sync(
        secretService, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
    ASSERT_NE(collection, nullptr);
    GList* objects = g_list_prepend(nullptr, collection);
    EXPECT_EQ(secret_service_lock_sync(secretService, objects, nullptr, nullptr, nullptr), 1);
    g_list_free_full(objects, g_object_unref);
    g_object_unref(secretService);
}

// Unlocks the "login" collection with its password through the daemon's
// control socket, as a login manager does; no prompt is involved.
void unlockKeyring() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* password = std::getenv("VARELO_KEYRING_PASSWORD");
    ASSERT_TRUE(runtime != nullptr && password != nullptr);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = std::string(runtime) + "/keyring/control";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // One zero byte for the peer credentials, then a packet: its length,
    // the operation (1: unlock) and the password as a counted string, all
    // numbers 32-bit big-endian. The answer: its length (8) and a result
    // (0: done).
    const std::uint32_t length = static_cast<std::uint32_t>(std::strlen(password));
    std::string request(1, '\0');
    for (const std::uint32_t number : {12 + length, 1u, length}) {
        const std::uint32_t wire = htonl(number);
        request.append(reinterpret_cast<const char*>(&wire), sizeof wire);
    }
    request += password;
    ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    std::uint32_t answer[2] = {};
    ASSERT_EQ(::recv(fd, answer, sizeof answer, MSG_WAITALL), static_cast<ssize_t>(sizeof answer));
    ::close(fd);
    EXPECT_EQ(ntohl(answer[0]), 8u);
    EXPECT_EQ(ntohl(answer[1]), 0u) << "the keyring refused to unlock";
}

template <typename R>
std::optional<KeychainError> failure(const R& result) {
    return result ? std::nullopt : std::optional<KeychainError>(result.error());
}

class SecretServiceKeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("VARELO_SECRET_SERVICE"), nullptr)
            << "run this program under tests/env/with-secret-service";
        auto opened = SecretServiceKeychain::open(std::chrono::seconds(10));
        ASSERT_TRUE(opened) << "the Secret Service of the test environment did not answer";
        keychain = std::move(opened).value();
    }

    std::optional<Keychain::Secret> read(std::string_view account) {
        auto result = keychain->read(service, account);
        EXPECT_TRUE(result.ok());
        return result ? *result : std::nullopt;
    }

    std::unique_ptr<SecretServiceKeychain> keychain;
};

TEST_F(SecretServiceKeychainTest, SavesLooksUpReplacesAndRemoves) {
    EXPECT_EQ(read("phone-1"), std::nullopt);
    ASSERT_TRUE(keychain->store(service, "phone-1", "Varelo pairing: Ana", secretFrom(1)));
    ASSERT_TRUE(keychain->store(service, "PHONE-1", "Varelo pairing: Bo", secretFrom(2)));
    EXPECT_EQ(read("phone-1"), secretFrom(1));
    EXPECT_EQ(read("PHONE-1"), secretFrom(2)) << "accounts differ by letter case";

    ASSERT_TRUE(keychain->store(service, "phone-1", "Varelo pairing: Ana again", secretFrom(3)));
    EXPECT_EQ(read("phone-1"), secretFrom(3));
    EXPECT_EQ(search("phone-1").size(), 1u) << "a replaced secret leaves one item";

    ASSERT_TRUE(keychain->remove(service, "phone-1"));
    EXPECT_EQ(read("phone-1"), std::nullopt);
    EXPECT_TRUE(search("phone-1").empty());
    EXPECT_EQ(read("PHONE-1"), secretFrom(2));
    EXPECT_TRUE(keychain->remove(service, "phone-1")) << "deleting nothing succeeds";
}

TEST_F(SecretServiceKeychainTest, KeepsRawBytesAndTheLabel) {
    const Keychain::Secret secret = secretFrom(0xF0);
    ASSERT_TRUE(keychain->store(service, "5E1F0C2A-7B3D-4C8E-9F60-A1B2C3D4E5F6",
                                "Varelo pairing: Ana’s téléphone 📱", secret));
    const auto found = search("5E1F0C2A-7B3D-4C8E-9F60-A1B2C3D4E5F6");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].label, "Varelo pairing: Ana’s téléphone 📱");
    // GNOME Keyring answers every secret as "text/plain", whatever was
    // stored, so the content type is not checked; the bytes are.
    EXPECT_EQ(found[0].bytes, std::string(secret.bytes().begin(), secret.bytes().end()));
    EXPECT_EQ(read("5E1F0C2A-7B3D-4C8E-9F60-A1B2C3D4E5F6"), secret);
}

TEST_F(SecretServiceKeychainTest, AnItemOfAnotherSizeIsAbsent) {
    SecretSchema* schema = secret_schema_new(std::string(service).c_str(), SECRET_SCHEMA_NONE,
                                             "service", SECRET_SCHEMA_ATTRIBUTE_STRING, "account",
                                             SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    ASSERT_TRUE(secret_password_store_sync(
        schema, SECRET_COLLECTION_DEFAULT, "short", "12345", nullptr, nullptr, "service",
        std::string(service).c_str(), "account", "short", nullptr));
    secret_schema_unref(schema);
    EXPECT_EQ(read("short"), std::nullopt);
}

TEST_F(SecretServiceKeychainTest, NamesThatWouldNameAnotherItemAreRefused) {
    using namespace std::string_view_literals;
    ASSERT_TRUE(keychain->store(service, "victim", "label", secretFrom(1)));
    const auto bad = "victim\0evil"sv;
    EXPECT_EQ(keychain->store(service, bad, "label", secretFrom(2)).error(),
              KeychainError::invalidName);
    EXPECT_EQ(keychain->read(service, bad).error(), KeychainError::invalidName);
    EXPECT_EQ(keychain->remove(service, "victim\xFF"sv).error(), KeychainError::invalidName);
    EXPECT_EQ(read("victim"), secretFrom(1));
    // A label is for people: a bad byte in a phone's name does not fail a pairing.
    EXPECT_TRUE(keychain->store(service, "odd-name", "Varelo pairing: \xFF\0x"sv, secretFrom(3)));
}

// The environment has no display, so the keyring's unlock prompt cannot be
// shown and is dismissed at once: every call meets a collection that stays
// locked.
TEST_F(SecretServiceKeychainTest, ALockedKeyringAnswersLockedAndKeepsItsItems) {
    ASSERT_TRUE(keychain->store(service, "phone-1", "Varelo pairing: Ana", secretFrom(1)));
    lockKeyring();

    EXPECT_EQ(failure(keychain->read(service, "phone-1")), KeychainError::locked)
        << "a locked item is not an absent one";
    EXPECT_EQ(failure(keychain->store(service, "phone-1", "Varelo pairing: Ana", secretFrom(2))),
              KeychainError::locked);
    EXPECT_EQ(failure(keychain->store(service, "phone-2", "Varelo pairing: Bo", secretFrom(3))),
              KeychainError::locked);
    EXPECT_EQ(failure(keychain->remove(service, "phone-1")), KeychainError::locked)
        << "deleting a locked item is not deleting nothing";
    // An account the keyring holds no item for is absent, locked or not.
    EXPECT_EQ(keychain->read(service, "never-paired").value(), std::nullopt);

    unlockKeyring();
    EXPECT_EQ(read("phone-1"), secretFrom(1)) << "nothing changed while locked";
    EXPECT_EQ(read("phone-2"), std::nullopt);
    EXPECT_EQ(search("phone-1").size(), 1u);
    ASSERT_TRUE(keychain->remove(service, "phone-1"));
    EXPECT_EQ(read("phone-1"), std::nullopt);
}

TEST(SecretServiceChoice, AnAnsweringKeyringIsChosenAndTakesOverTheFile) {
    ASSERT_NE(std::getenv("VARELO_SECRET_SERVICE"), nullptr)
        << "run this program under tests/env/with-secret-service";
    const std::filesystem::path file =
        std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "varelo" / "secrets.json";
    {
        FileKeychain fallback(file);
        ASSERT_TRUE(
            fallback.store(service, "paired-offline", "Varelo pairing: Ana", secretFrom(7)));
        ASSERT_TRUE(fallback.store(service, "also-offline", "Varelo pairing: Bo", secretFrom(8)));
    }

    const KeychainChoice choice = chooseKeychain(std::chrono::seconds(10), file);
    EXPECT_EQ(choice.kind, KeychainChoice::Kind::secretService);
    EXPECT_EQ(choice.notice, std::nullopt);
    ASSERT_NE(choice.keychain, nullptr);
    EXPECT_EQ(choice.keychain->read(service, "paired-offline")->value(), secretFrom(7));
    EXPECT_EQ(choice.keychain->read(service, "also-offline")->value(), secretFrom(8));
    const auto found = search("paired-offline");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].label, "Varelo pairing: Ana");
    EXPECT_FALSE(std::filesystem::exists(file)) << "no secret is left in the file";
}

TEST(SecretServiceChoice, ALockedKeyringIsStillChosenAndTheFileWaits) {
    ASSERT_NE(std::getenv("VARELO_SECRET_SERVICE"), nullptr)
        << "run this program under tests/env/with-secret-service";
    const std::filesystem::path file =
        std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "varelo" / "secrets.json";
    {
        FileKeychain fallback(file);
        ASSERT_TRUE(
            fallback.store(service, "paired-offline", "Varelo pairing: Ana", secretFrom(7)));
    }
    lockKeyring();

    const KeychainChoice choice = chooseKeychain(std::chrono::seconds(10), file);
    EXPECT_EQ(choice.kind, KeychainChoice::Kind::secretService)
        << "secrets must not split between the keyring and the file";
    EXPECT_EQ(FileKeychain(file).read(service, "paired-offline")->value(), secretFrom(7))
        << "the file keeps what could not move";

    unlockKeyring();
    EXPECT_EQ(chooseKeychain(std::chrono::seconds(10), file)
                  .keychain->read(service, "paired-offline")
                  ->value(),
              secretFrom(7));
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace varelo
