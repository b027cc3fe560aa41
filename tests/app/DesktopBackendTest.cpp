// The choice between X11 and Wayland, from the session, the option and what
// the compositor offers, and what the log and the menu say of it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "varelo/app/AppTexts.h"
#include "varelo/ui/DesktopBackend.h"

namespace varelo {
namespace {

using Interfaces = std::vector<std::string>;
using Probed = Result<Interfaces, std::string>;
using enum WaylandAbility;

// Offers an interface for each of the four abilities (layer shell, window list, screen copy,
// virtual keyboard), so the cases that use it expect nothing in `missing`.
const Interfaces sway{"wl_compositor",
                      "wl_output",
                      "zwlr_layer_shell_v1",
                      "zwlr_foreign_toplevel_manager_v1",
                      "zwlr_screencopy_manager_v1",
                      "zwp_virtual_keyboard_manager_v1"};
// Keys and windows come through KDE's own interfaces here. With no layer shell and no screencopy,
// `overlay` and `capture` are what remains missing.
const Interfaces kwin{"wl_compositor", "wl_output", "org_kde_kwin_fake_input",
                      "org_kde_plasma_window_management"};
// Has none of the interfaces that give an ability, so all four are missing unless the portal
// supplies the keys.
const Interfaces gnome{"wl_compositor", "wl_output", "zxdg_output_manager_v1"};

// The fields are, in order: whether a Wayland display is set, whether an X display is there too,
// and the session type. The type wins over the first field: {true, true, "x11"} counts as an X11
// session.
const SessionFacts waylandWithXWayland{true, true, "wayland"};
const SessionFacts waylandOnly{true, false, "wayland"};
const SessionFacts x11Session{false, true, "x11"};

// Runs each row through chooseDesktopBackend with two callbacks that record whether they were
// called, so a row checks which questions were asked as well as the answer. The portal is
// consulted only after a compositor has answered without a way to type keys; a refused connection
// goes to X11 without asking it.
TEST(DesktopBackend, TheSessionTheOptionAndTheCompositorChooseTheDisplayServer) {
    struct Case {
        std::string what;
        DisplayServerRequest request;
        SessionFacts session;
        std::optional<Probed> probed;  // none: the compositor must not be asked
        DisplayServer server;
        // Compared as a vector, so the order counts: overlay, keys, windows, capture.
        std::vector<WaylandAbility> missing;
        // True only where X11 stands in for a Wayland session that was tried and found wanting.
        // X11 chosen by the session or by the option is no fallback.
        bool fallback = false;
        std::optional<bool> portal{};  // none: the portal must not be asked
        // When true, `keys` must be absent from `missing`: gnome with a consenting portal gives
        // {overlay, windows, capture} instead of all four.
        bool portalKeys = false;
    };
    const Probed refused = fail(std::string("no Wayland compositor at wayland-0: refused"));
    const Case cases[] = {
        {"an X11 session", DisplayServerRequest::automatic, x11Session, {}, DisplayServer::x11, {}},
        {"a session that says X11 despite WAYLAND_DISPLAY",
         DisplayServerRequest::automatic,
         {true, true, "x11"},
         {},
         DisplayServer::x11,
         {}},
        {"sway",
         DisplayServerRequest::automatic,
         waylandWithXWayland,
         sway,
         DisplayServer::wayland,
         {}},
        {"KWin: keys and windows, no layer shell or screencopy",
         DisplayServerRequest::automatic,
         waylandOnly,
         kwin,
         DisplayServer::wayland,
         {overlay, capture}},
        {"no way to type keys, XWayland there",
         DisplayServerRequest::automatic,
         waylandWithXWayland,
         gnome,
         DisplayServer::x11,
         {},
         true,
         false},
        {"no way to type keys, nothing else either",
         DisplayServerRequest::automatic,
         waylandOnly,
         gnome,
         DisplayServer::wayland,
         {overlay, keys, windows, capture},
         false,
         false},
        {"no way to type keys but the desktop portal's, XWayland there",
         DisplayServerRequest::automatic,
         waylandWithXWayland,
         gnome,
         DisplayServer::wayland,
         {overlay, windows, capture},
         false,
         true,
         true},
        {"asked for Wayland, keys through the desktop portal",
         DisplayServerRequest::wayland,
         waylandOnly,
         gnome,
         DisplayServer::wayland,
         {overlay, windows, capture},
         false,
         true,
         true},
        {"the compositor does not answer",
         DisplayServerRequest::automatic,
         waylandWithXWayland,
         refused,
         DisplayServer::x11,
         {},
         true},
        {"asked for Wayland, keys or not",
         DisplayServerRequest::wayland,
         waylandWithXWayland,
         gnome,
         DisplayServer::wayland,
         {overlay, keys, windows, capture},
         false,
         false},
        {"asked for Wayland in an X11 session",
         DisplayServerRequest::wayland,
         {true, true, "x11"},
         sway,
         DisplayServer::wayland,
         {}},
        {"asked for X11 in a Wayland session",
         DisplayServerRequest::x11,
         waylandWithXWayland,
         {},
         DisplayServer::x11,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool asked = false;
        bool askedPortal = false;
        const auto backend = chooseDesktopBackend(
            c.request, c.session,
            [&] {
                asked = true;
                // A row without an answer still needs a return value if the callback is wrongly
                // called; the check of `asked` below then reports the call.
                return c.probed.value_or(refused);
            },
            [&] {
                askedPortal = true;
                return c.portal.value_or(false);
            });
        // Must come before the checks below, which dereference the result. A failure here ends the
        // whole test, so later rows do not run.
        ASSERT_TRUE(backend) << backend.error();
        EXPECT_EQ(asked, c.probed.has_value());
        EXPECT_EQ(askedPortal, c.portal.has_value());
        EXPECT_EQ(backend->portalKeys, c.portalKeys);
        EXPECT_EQ(backend->server, c.server);
        EXPECT_EQ(backend->missing, c.missing);
        // Only the presence of a reason is compared, not its wording.
        EXPECT_EQ(backend->fallback.has_value(), c.fallback);
    }
}

// An explicit request does not fall back: the same kind of refusal that sends an automatic choice
// to X11 is an error here, although the session has an X display. The message is the option
// followed by the probe's own text.
TEST(DesktopBackend, WaylandAskedForWithoutACompositorIsAnError) {
    const auto backend = chooseDesktopBackend(
        DisplayServerRequest::wayland, x11Session,
        []() -> Probed { return fail(std::string("WAYLAND_DISPLAY is not set")); });
    ASSERT_FALSE(backend);
    EXPECT_EQ(backend.error(), "--display-server=wayland: WAYLAND_DISPLAY is not set");
}

TEST(DesktopBackend, TheLogAndTheMenuSayWhatIsMissingAndWhatPhonesAreTold) {
    // Built by hand rather than chosen from the `kwin` list above, so that `keys` is missing as
    // well and its line can be checked.
    const DesktopBackend onKwin{DisplayServer::wayland, {overlay, keys, capture}};
    const auto lines = describeForLog(onKwin);
    // One line for the server and one for each of the three missing abilities, in the order of
    // `missing`.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "display server: Wayland");
    EXPECT_THAT(lines[1], ::testing::StartsWith("the compositor offers no zwlr_layer_shell_v1: "));
    EXPECT_THAT(lines[2], ::testing::HasSubstr("zwp_virtual_keyboard_manager_v1 or "
                                               "org_kde_kwin_fake_input"));
    // The same text that HostEndToEndTest expects a phone to get back when its `next` cannot reach
    // the desktop.
    EXPECT_THAT(lines[2], ::testing::HasSubstr(std::string(texts::accessibilityNeeded)));
    EXPECT_THAT(lines[3], ::testing::HasSubstr(std::string(texts::magnifierNeedsCapture)));
    EXPECT_EQ(describeForMenu(onKwin),
              "Runs on Wayland. Not available here: the pointer and blanking, key strokes, the "
              "magnifier.");

    EXPECT_EQ(describeForMenu({DisplayServer::wayland, {}}), "Runs on Wayland.");
    // The empty third field is the fallback reason and the last is `portalKeys`. Keys through the
    // portal are not listed as unavailable but get a sentence of their own.
    const DesktopBackend onGnome{DisplayServer::wayland, {overlay}, {}, true};
    EXPECT_EQ(describeForMenu(onGnome),
              "Runs on Wayland. Not available here: the pointer and blanking. Key strokes go "
              "through your desktop’s permission.");
    EXPECT_THAT(describeForLog(onGnome),
                ::testing::Contains(::testing::HasSubstr("desktop portal's RemoteDesktop")));
    // A default-constructed backend means X11 with nothing missing.
    EXPECT_EQ(describeForMenu({}), "Runs on X11.");
    // The reason is free text that the log repeats after its own prefix. The exact match on two
    // lines also shows that X11 adds no lines about abilities.
    const DesktopBackend fellBack{DisplayServer::x11, {}, "no compositor; X11 is used"};
    EXPECT_EQ(describeForLog(fellBack),
              (std::vector<std::string>{"display server: X11",
                                        "on a Wayland session: no compositor; X11 is used"}));
}

}  // namespace
}  // namespace varelo
