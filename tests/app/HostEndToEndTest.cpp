// varelo --headless as a person runs it beside a private Avahi daemon and an
// Xvfb desktop (tests/app/env/with-avahi-and-x11), paired and driven by
// varelo-remote from another "terminal": the pairing is answered at the
// host's standard input, and a slide command reaches the window with the
// keyboard focus, or, without an X display, comes back as a notice.

// GoogleTest before Xlib, whose macros (None, Bool) would rename its types.
// clang-format off
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// clang-format on
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "app/HostProcess.h"
#include "remote/CliProcess.h"
#include "varelo/app/AppTexts.h"
#include "varelo/platform/x11/XlibConnection.h"

namespace varelo::test {
namespace {

using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

// A window of the test's own with the keyboard focus, kept from the window
// manager, that records the keys the X server delivers to it.
class FocusedWindow {
public:
    FocusedWindow() {
        connection_ = XlibConnection::open(XlibConnection::displayFromEnvironment());
        if (!connection_) {
            return;
        }
        display_ = connection_->display();
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.event_mask = KeyPressMask | StructureNotifyMask;
        window_ =
            XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, CopyFromParent,
                          InputOutput, nullptr, CWOverrideRedirect | CWEventMask, &attributes);
        XMapRaised(display_, window_);
        const auto limit = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < limit) {
            XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(display_, &focus, &revert);
            if (focus == window_) {
                focused_ = true;
                break;
            }
        }
    }
    [[nodiscard]] bool focused() const { return focused_; }

    // The next key pressed in the window, within 5 s.
    std::optional<KeySym> nextKeyPress() {
        const auto limit = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < limit) {
            if (XPending(display_) == 0) {
                pollfd fd{ConnectionNumber(display_), POLLIN, 0};
                ::poll(&fd, 1, 50);
                continue;
            }
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
            } else if (event.type == KeyPress) {
                return XLookupKeysym(&event.xkey, 0);
            }
        }
        return std::nullopt;
    }

private:
    std::unique_ptr<XlibConnection> connection_;
    ::Display* display_ = nullptr;
    Window window_ = 0;
    bool focused_ = false;
};

class HostEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::getenv("VARELO_AVAHI_NETNS") && std::getenv("VARELO_X11"))
            << "run under tests/app/env/with-avahi-and-x11";
    }

    // `varelo-remote pair` answered with y on both sides; the two codes shown
    // are the same.
    void pair(HostProcess& host, CliUser& user, std::uint16_t port) {
        const std::size_t asked = host.out().size();
        CliProcess pairing(user, {"pair", "127.0.0.1:" + std::to_string(port)});
        ASSERT_TRUE(pairing.waitForOutput("Does the host show the same code? [y/N] "))
            << pairing.out();
        ASSERT_TRUE(host.waitForOutput("to control your presentations? [y/N] ", asked))
            << host.out();
        const auto code = [](const std::string& text, std::size_t from) {
            const auto at = text.find("Code: ", from);
            return at == std::string::npos ? std::string() : text.substr(at + 6, 7);
        };
        EXPECT_THAT(code(host.out(), asked), ::testing::MatchesRegex("[0-9]{3} [0-9]{3}"));
        EXPECT_EQ(code(host.out(), asked), code(pairing.out(), 0));
        host.write("y\n");
        pairing.write("y\n");
        const auto result = pairing.finish();
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_TRUE(host.waitForOutput("allowed\npaired with ", asked)) << host.out();
    }

    // Ctrl-C: the host says so and ends well.
    static void quit(HostProcess& host) {
        host.signal(SIGINT);
        EXPECT_EQ(host.wait(), 0) << host.err();
        EXPECT_THAT(host.out(), ::testing::EndsWith("quitting\n"));
    }
};

TEST_F(HostEndToEnd, APairedRemoteChangesTheSlideInTheFrontWindow) {
    FocusedWindow presentation;
    ASSERT_TRUE(presentation.focused());
    HostProcess host(HostProcess::Display::inherited);
    ASSERT_TRUE(host.started());
    const auto port = host.port();
    ASSERT_TRUE(port) << host.out() << host.err();
    EXPECT_THAT(host.out(), Not(HasSubstr("key strokes cannot reach"))) << "Xvfb has XTEST";

    CliUser user;
    pair(host, user, *port);

    const auto next = user.run({"next"});
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_EQ(presentation.nextKeyPress(), XK_Right);
    EXPECT_TRUE(host.waitForOutput(" disconnected\n")) << host.out();
    quit(host);
}

TEST_F(HostEndToEnd, WithoutAnXDisplayThePhoneIsToldWhatIsMissing) {
    HostProcess host(HostProcess::Display::none);
    ASSERT_TRUE(host.started());
    const auto port = host.port();
    ASSERT_TRUE(port) << host.out() << host.err();
    EXPECT_THAT(host.out(), HasSubstr("key strokes cannot reach the desktop"));

    // A phone that gives up while the host asks: the question is withdrawn.
    CliUser user;
    {
        CliProcess leaving(user, {"pair", "127.0.0.1:" + std::to_string(*port)});
        ASSERT_TRUE(host.waitForOutput("[y/N] ")) << host.out();
        leaving.signal(SIGINT);
        (void)leaving.finish();
        EXPECT_TRUE(host.waitForOutput("was withdrawn\n")) << host.out();
    }
    pair(host, user, *port);

    const auto next = user.run({"next"});
    EXPECT_EQ(next.status, 1) << "a notice came back";
    EXPECT_THAT(next.out + next.err, HasSubstr(std::string(texts::accessibilityNeeded)));
    quit(host);
}

}  // namespace
}  // namespace varelo::test
