// Keys through the real xdg-desktop-portal (Debian 12's 1.16, RemoteDesktop
// version 1) with the tests' own back-end in place of the desktop's dialog:
// run under tests/env/with-portal.

#include <X11/keysym.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "PortalTestBackend.h"
#include "PortalTesting.h"
#include "varelo/control/PortalKeyPoster.h"
#include "varelo/platform/SettingsKeys.h"
#include "varelo/platform/portal/PortalPermissionService.h"
#include "varelo/testing/FakePermissionService.h"

namespace varelo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Backend = test::PortalTestBackend;
using Key = test::PortalTestBackend::Key;

class PortalKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* wrapped = std::getenv("VARELO_PORTAL");
        ASSERT_TRUE(wrapped != nullptr && std::string(wrapped) == "1")
            << "run under tests/env/with-portal";
        ASSERT_TRUE(host.connect());
    }

    bool keysArrived(std::size_t count) {
        return test::runUntil({&host.main}, [&] { return backend.keys().size() >= count; });
    }

    test::PortalHost host;
    Backend backend;
};

Key down(std::uint32_t keysym) {
    return {static_cast<std::int32_t>(keysym), 1};
}
Key up(std::uint32_t keysym) {
    return {static_cast<std::int32_t>(keysym), 0};
}

TEST_F(PortalKeysTest, GrantedSessionTypesKeysInOrderWithModifiersAround) {
    EXPECT_EQ(host.portal->version("org.freedesktop.portal.RemoteDesktop"), 1U);
    EXPECT_TRUE(DesktopPortal::offers("org.freedesktop.portal.RemoteDesktop"))
        << "what the start-up's choice asks";
    EXPECT_EQ(host.keyboard->state(), PermissionState::notAsked);
    host.keyboard->request();
    EXPECT_EQ(host.keyboard->state(), PermissionState::asking);
    ASSERT_TRUE(host.waitForState(PermissionState::granted));
    EXPECT_THAT(backend.calls(), ElementsAre("CreateSession", "SelectDevices", "Start"));
    EXPECT_TRUE(host.settings->boolean(settings::portalKeysAllowed));

    PortalKeyPoster poster(host.keyboard);
    using M = KeyStroke::Modifiers;
    const std::vector<KeyStroke> strokes{
        KeyStroke(KeyStroke::Key::right),
        KeyStroke(KeyStroke::Key::letter(U'x')),  // no code: skipped
        KeyStroke(KeyStroke::Key::f5, M::shift),
        KeyStroke(KeyStroke::Key::letter(U'p'), M{M::command, M::option}),
    };
    poster.postKeyStrokes(strokes);
    ASSERT_TRUE(keysArrived(12)) << backend.keys().size();
    EXPECT_THAT(backend.keys(),
                ElementsAre(down(XK_Right), up(XK_Right),                              //
                            down(XK_Shift_L), down(XK_F5), up(XK_F5), up(XK_Shift_L),  //
                            down(XK_Control_L), down(XK_Alt_L), down(XK_p), up(XK_p),  //
                            up(XK_Alt_L), up(XK_Control_L)));
}

// Whichever step the desktop turns down, keys stay off and nothing is typed.
TEST_F(PortalKeysTest, RefusalAtAnyStepLeavesKeysRefused) {
    PortalKeyPoster poster(host.keyboard);
    for (const char* step : {"CreateSession", "SelectDevices", "Start"}) {
        SCOPED_TRACE(step);
        backend.answer(step, PortalResponse::cancelled);
        host.keyboard->request();
        ASSERT_TRUE(host.waitForState(PermissionState::refused));
        EXPECT_FALSE(host.settings->boolean(settings::portalKeysAllowed));
        poster.postKeyStrokes(std::vector{KeyStroke(KeyStroke::Key::right)});
        backend.answer(step, PortalResponse::granted);
    }
    host.settle();
    EXPECT_THAT(backend.keys(), IsEmpty());
}

TEST_F(PortalKeysTest, SessionClosedByTheDesktopIsConsentWithdrawn) {
    PortalPermissionService permissions(
        std::make_shared<FakePermissionService>(Permission::denied, Permission::granted),
        host.keyboard);
    int told = 0;
    permissions.setOnChanged([&] { ++told; });
    permissions.requestKeys();
    ASSERT_TRUE(host.waitForState(PermissionState::granted));
    EXPECT_TRUE(permissions.accessibilityTrusted());

    backend.closeSessions();
    ASSERT_TRUE(host.waitForState(PermissionState::refused));
    EXPECT_FALSE(permissions.accessibilityTrusted());
    EXPECT_EQ(permissions.keysState(), PermissionState::refused);
    EXPECT_EQ(told, 3);  // asking, granted, refused
    EXPECT_FALSE(host.settings->boolean(settings::portalKeysAllowed));

    PortalKeyPoster(host.keyboard).postKeyStrokes(std::vector{KeyStroke(KeyStroke::Key::left)});
    host.settle();
    EXPECT_THAT(backend.keys(), IsEmpty());
}

// Version 1 keeps no permission: the user's earlier yes is asked again at
// start-up; without one nothing is asked.
TEST_F(PortalKeysTest, StartUpAsksAgainOnlyWhereTheUserTurnedKeysOnBefore) {
    host.keyboard->resume();
    host.settle();
    EXPECT_EQ(host.keyboard->state(), PermissionState::notAsked);
    EXPECT_THAT(backend.calls(), IsEmpty());

    ASSERT_TRUE(host.settings->setBoolean(settings::portalKeysAllowed, true));
    host.makeKeyboard();
    host.keyboard->resume();
    ASSERT_TRUE(host.waitForState(PermissionState::granted));
    EXPECT_THAT(backend.calls(), ElementsAre("CreateSession", "SelectDevices", "Start"));
    EXPECT_EQ(host.keychain->size(), 0U) << "nothing to keep from version 1";
}

}  // namespace
}  // namespace varelo
