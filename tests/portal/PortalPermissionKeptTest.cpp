// The desktop portal where it keeps a permission (RemoteDesktop version 2,
// restore tokens), and where there is no portal or one that does not
// answer. Debian 12's portal has version 1, so the kept permission is
// tested against a stand-in of ours (PortalStandIn) on the private bus of
// tests/env/with-session-bus.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <cstdlib>

#include "PortalStandIn.h"
#include "PortalTesting.h"
#include "varelo/platform/SettingsKeys.h"
#include "varelo/platform/portal/PortalPermissionService.h"
#include "varelo/platform/portal/RestoreToken.h"
#include "varelo/testing/FakePermissionService.h"

namespace varelo {
namespace {

using ::testing::ElementsAre;

bool onPrivateBus() {
    const char* wrapped = std::getenv("VARELO_PORTAL");
    return wrapped != nullptr && std::string(wrapped) == "bus";
}

std::optional<std::string> keptToken(MemoryKeychain& keychain) {
    auto read = keychain.read(PortalKeyboard::keychainService, PortalKeyboard::keychainAccount);
    if (!read || !*read) {
        return std::nullopt;
    }
    return unpackRestoreToken(**read);
}

class PortalPermissionKeptTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(onPrivateBus()) << "run under tests/env/with-session-bus";
        ASSERT_TRUE(host.connect());
        ASSERT_EQ(host.portal->version(std::string(PortalKeyboard::interface)), 2U);
    }

    // First: the host connects to it.
    std::unique_ptr<test::PortalStandIn> standIn = std::make_unique<test::PortalStandIn>();
    test::PortalHost host;
};

TEST_F(PortalPermissionKeptTest, TokenIsKeptAndTheNextStartNeedsNoDialog) {
    host.keyboard->request();
    ASSERT_TRUE(host.waitForState(PermissionState::granted));
    EXPECT_EQ(standIn->lastPersistMode(), 2U);
    ASSERT_EQ(standIn->issued().size(), 1U);
    const std::string token = standIn->issued().front();
    ASSERT_TRUE(test::runUntil({&host.keychainQueue},
                               [&] { return keptToken(*host.keychain).has_value(); }));
    EXPECT_EQ(keptToken(*host.keychain), token);
    EXPECT_FALSE(host.settings->text(settings::portalKeysAllowed)) << "not in the settings";

    host.makeKeyboard();  // the next start
    host.keyboard->resume();
    ASSERT_TRUE(host.waitForState(PermissionState::granted));
    EXPECT_EQ(standIn->dialogs(), 1);
    EXPECT_THAT(standIn->tokensReceived(), ElementsAre("", token));
}

TEST_F(PortalPermissionKeptTest, RejectedTokenIsForgottenAndAskedOnceWithout) {
    const std::string stale = "0b8e7c1d-2f3a-4b5c-8d9e-0a1b2c3d4e5f";
    standIn->reject(stale);
    ASSERT_TRUE(host.keychain->store(PortalKeyboard::keychainService,
                                     PortalKeyboard::keychainAccount, "t",
                                     *packRestoreToken(stale)));
    host.keyboard->resume();
    ASSERT_TRUE(host.waitForState(PermissionState::granted));
    EXPECT_THAT(standIn->tokensReceived(), ElementsAre(stale, ""));
    EXPECT_EQ(standIn->dialogs(), 1);
    ASSERT_TRUE(
        test::runUntil({&host.keychainQueue}, [&] { return keptToken(*host.keychain) != stale; }));
    EXPECT_EQ(keptToken(*host.keychain), standIn->issued().front());
}

TEST_F(PortalPermissionKeptTest, RejectedTokenAndARefusedDialogEndRefusedWithNothingKept) {
    const std::string stale = "0b8e7c1d-2f3a-4b5c-8d9e-0a1b2c3d4e5f";
    standIn->reject(stale);
    standIn->refuseDialogs();
    ASSERT_TRUE(host.keychain->store(PortalKeyboard::keychainService,
                                     PortalKeyboard::keychainAccount, "t",
                                     *packRestoreToken(stale)));
    host.keyboard->resume();
    ASSERT_TRUE(host.waitForState(PermissionState::refused));
    host.settle();
    EXPECT_EQ(standIn->dialogs(), 1) << "asked once without the token, no more";
    EXPECT_EQ(host.keychain->size(), 0U);
}

// A portal that ends (crashes, or its desktop restarts) takes its sessions
// with it: consent gone, as if the desktop closed the session.
TEST_F(PortalPermissionKeptTest, PortalLeavingTheBusEndsTheSession) {
    host.keyboard->request();
    ASSERT_TRUE(host.waitForState(PermissionState::granted));
    standIn.reset();
    ASSERT_TRUE(host.waitForState(PermissionState::refused));
    EXPECT_FALSE(host.keyboard->press(0xff53, true));
}

// Without a portal on the bus the answer comes at once, long before the
// probe time; a portal that takes the name and never answers costs the
// probe time, and no more.
TEST(DesktopPortalProbeTest, MissingOrSilentPortalIsToldApart) {
    ASSERT_TRUE(onPrivateBus()) << "run under tests/env/with-session-bus";
    ManualExecutor main;
    auto missing = DesktopPortal::connect(main, std::chrono::seconds(60));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), DesktopPortal::Error::noPortal);

    PortalPermissionService permissions(
        std::make_shared<FakePermissionService>(Permission::granted, Permission::granted), nullptr);
    permissions.requestKeys();
    EXPECT_EQ(permissions.keysState(), PermissionState::unavailable);
    EXPECT_FALSE(permissions.accessibilityTrusted());

    // Owns the name, never reads a message.
    auto silent = sdbus::createSessionBusConnection("org.freedesktop.portal.Desktop");
    auto hung = DesktopPortal::connect(main, std::chrono::milliseconds(300));
    ASSERT_FALSE(hung);
    EXPECT_EQ(hung.error(), DesktopPortal::Error::notAnswering);
}

TEST(RestoreTokenTest, TokensTheKeychainCanKeepComeBackAsTheyWere) {
    const std::vector<std::string> kept{
        "6f1c2a9e-0b7d-4e3a-9c55-000000000001",  // what the portal hands out
        "token", std::string(30, 'x'),           // the longest plain text
    };
    for (const auto& token : kept) {
        const auto packed = packRestoreToken(token);
        ASSERT_TRUE(packed) << token;
        EXPECT_EQ(unpackRestoreToken(*packed), token);
    }
    for (const std::string token : {"", "6F1C2A9E-0B7D-4E3A-9C55-000000000001x",
                                    "6f1c2a9e-0b7d-4e3a-9c55-00000000000g-padding"}) {
        EXPECT_FALSE(packRestoreToken(token)) << token;
    }
    EXPECT_FALSE(unpackRestoreToken(Keychain::Secret{})) << "a wiped secret holds none";
}

}  // namespace
}  // namespace varelo
