// The screen cast's restore token in the keychain: kept on the keychain's
// thread, read back the same on the main executor, and forgotten. (How a
// token becomes 32 bytes is RestoreToken's, tested with the portal's keys.)

#include <gtest/gtest.h>

#include "varelo/base/ManualExecutor.h"
#include "varelo/platform/portal/KeychainRestoreTokens.h"
#include "varelo/testing/MemoryKeychain.h"

namespace varelo {
namespace {

TEST(KeychainRestoreTokens, SavesReadsAndForgetsOnTheKeychainsThread) {
    ManualExecutor main;
    ManualExecutor queue;
    auto keychain = std::make_shared<MemoryKeychain>();
    KeychainRestoreTokens tokens(main, queue, keychain, KeychainRestoreTokens::screenCastAccount,
                                 "screen cast");
    const std::string uuid = "0f1e2d3c-4b5a-4978-8a9b-abcdef012345";

    tokens.save(uuid);
    EXPECT_EQ(keychain->size(), 0u) << "not on the caller's thread";
    queue.runPending();
    EXPECT_TRUE(
        keychain->item(KeychainRestoreTokens::service, KeychainRestoreTokens::screenCastAccount));

    std::optional<std::optional<std::string>> loaded;
    tokens.load([&](auto token) { loaded = std::move(token); });
    queue.runPending();
    EXPECT_FALSE(loaded) << "answered on the main executor";
    main.runPending();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, uuid);

    // A token that cannot be kept leaves the kept one alone.
    tokens.save(std::string(40, 'x'));
    queue.runPending();
    EXPECT_TRUE(
        keychain->item(KeychainRestoreTokens::service, KeychainRestoreTokens::screenCastAccount));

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
