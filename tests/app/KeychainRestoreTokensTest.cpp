// The screen cast's restore token in the keychain: kept as 32 bytes, read
// back the same, and only in the form the portal gives.

#include <gtest/gtest.h>

#include "varelo/base/ManualExecutor.h"
#include "varelo/testing/MemoryKeychain.h"
#include "varelo/ui/KeychainRestoreTokens.h"

namespace varelo {
namespace {

TEST(KeychainRestoreTokens, KeepsThePortalsUuidTokensOnly) {
    const std::string uuid = "0f1e2d3c-4b5a-4978-8a9b-abcdef012345";
    const auto packed = KeychainRestoreTokens::pack(uuid);
    ASSERT_TRUE(packed);
    EXPECT_EQ(KeychainRestoreTokens::unpack(*packed), uuid);

    for (const char* other :
         {"", "0F1E2D3C-4B5A-4978-8A9B-ABCDEF012345", "0f1e2d3c-4b5a-4978-8a9b-abcdef01234",
          "0f1e2d3c_4b5a-4978-8a9b-abcdef012345", "0f1e2d3c-4b5a-4978-8a9b-abcdef01234g",
          "a token of another desktop's own"}) {
        EXPECT_FALSE(KeychainRestoreTokens::pack(other)) << other;
    }
    // A wiped or foreign item holds no token.
    EXPECT_FALSE(KeychainRestoreTokens::unpack(Keychain::Secret{}));
}

TEST(KeychainRestoreTokens, SavesReadsAndForgetsOnTheKeychainsThread) {
    ManualExecutor main;
    ManualExecutor queue;
    auto keychain = std::make_shared<MemoryKeychain>();
    KeychainRestoreTokens tokens(main, queue, keychain);
    const std::string uuid = "0f1e2d3c-4b5a-4978-8a9b-abcdef012345";

    tokens.save(uuid);
    EXPECT_EQ(keychain->size(), 0u) << "not on the caller's thread";
    queue.runPending();
    EXPECT_TRUE(keychain->item(KeychainRestoreTokens::service, KeychainRestoreTokens::account));

    std::optional<std::optional<std::string>> loaded;
    tokens.load([&](auto token) { loaded = std::move(token); });
    queue.runPending();
    EXPECT_FALSE(loaded) << "answered on the main executor";
    main.runPending();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, uuid);

    tokens.forget();
    queue.runPending();
    EXPECT_EQ(keychain->size(), 0u);
    loaded.reset();
    tokens.load([&](auto token) { loaded = std::move(token); });
    queue.runPending();
    main.runPending();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, std::nullopt);
}

}  // namespace
}  // namespace varelo
