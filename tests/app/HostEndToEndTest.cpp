// varelo --headless as a person runs it beside a private Avahi daemon and an
// Xvfb desktop (tests/app/env/with-avahi-and-x11), paired and driven by
// varelo-remote from another "terminal": the pairing is answered at the
// host's standard input, a slide command reaches the window with the
// keyboard focus, and blanking and the laser show on the screen as the tray
// application shows them; without an X display, each comes back as a
// notice. With LibreOffice Impress playing a show, a watching phone follows
// its slides and notes, and commands reach the show wherever the focus is.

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
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "app/ConsolePairing.h"
#include "app/HostProcess.h"
#include "remote/CliProcess.h"
#include "varelo/app/AppTexts.h"
#include "varelo/control/XTestKeyPoster.h"
#include "varelo/platform/x11/XlibConnection.h"
#include "varelo/testing/AppsTesting.h"
#include "varelo/testing/ScopedEnv.h"
#include "varelo/testing/TemporaryFolder.h"
#include "varelo/testing/TestWindows.h"

namespace varelo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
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

// A full-screen slide of one colour, kept from the window manager, and the
// screen as the X server shows it, read pixel by pixel.
class SlideOnScreen {
public:
    static constexpr unsigned long blue = 0x2050a0;

    SlideOnScreen() {
        connection_ = XlibConnection::open(XlibConnection::displayFromEnvironment());
        if (connection_ == nullptr) {
            return;
        }
        display_ = connection_->display();
        width = DisplayWidth(display_, DefaultScreen(display_));
        height = DisplayHeight(display_, DefaultScreen(display_));
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = blue;
        const Window window =
            XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, nullptr,
                          CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display_, window);
        XSync(display_, False);
    }
    SlideOnScreen(const SlideOnScreen&) = delete;
    SlideOnScreen& operator=(const SlideOnScreen&) = delete;

    [[nodiscard]] bool opened() const { return display_ != nullptr; }

    // What the screen shows at a point, as 0xRRGGBB.
    unsigned long pixel(int x, int y) {
        XImage* image =
            XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) {
            return ~0ul;
        }
        const unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
        return value;
    }

    // Whether every point shows its colour, within `tolerance` a channel,
    // within 5 s.
    struct Probe {
        int x;
        int y;
        unsigned long colour;
    };
    bool shows(const std::vector<Probe>& probes, int tolerance = 6) {
        const auto near = [tolerance](unsigned long a, unsigned long b) {
            for (const int shift : {0, 8, 16}) {
                const int channelA = static_cast<int>((a >> shift) & 0xff);
                const int channelB = static_cast<int>((b >> shift) & 0xff);
                if (std::abs(channelA - channelB) > tolerance) {
                    return false;
                }
            }
            return true;
        };
        const auto limit = Clock::now() + std::chrono::seconds(5);
        while (true) {
            bool all = true;
            for (const auto& probe : probes) {
                all = all && near(pixel(probe.x, probe.y), probe.colour);
            }
            if (all) {
                return true;
            }
            if (Clock::now() > limit) {
                return false;
            }
            ::poll(nullptr, 0, 20);
        }
    }

    int width = 0;
    int height = 0;

private:
    std::unique_ptr<XlibConnection> connection_;
    ::Display* display_ = nullptr;
};

// The processor time a process has used, user and system, in seconds
// (/proc/PID/stat); none once it is gone.
std::optional<double> cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text) || text.rfind(')') == std::string::npos) {
        return std::nullopt;
    }
    // After the command's name: the state, field 3; utime and stime are 14 and 15.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string skipped;
    for (int field = 3; field < 14; ++field) {
        fields >> skipped;
    }
    long long user = 0;
    long long system = 0;
    if (!(fields >> user >> system)) {
        return std::nullopt;
    }
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A child of `parent` that runs the program named `name`.
std::optional<pid_t> childRunning(pid_t parent, const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string id = entry.path().filename();
        if (!std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        std::error_code error;
        const auto program = std::filesystem::read_symlink(entry.path() / "exe", error);
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (error || program.filename() != name || !std::getline(stat, text)) {
            continue;
        }
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string state;
        pid_t ppid = 0;
        if (fields >> state >> ppid && ppid == parent) {
            return static_cast<pid_t>(std::stol(id));
        }
    }
    return std::nullopt;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

class HostEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::getenv("VARELO_AVAHI_NETNS") && std::getenv("VARELO_X11"))
            << "run under tests/app/env/with-avahi-and-x11";
    }

    static void pair(HostProcess& host, CliUser& user, std::uint16_t port) {
        pairAtTheConsole(host, user, port);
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

// The tray application's pixels, from the console host: blanking covers the
// whole display, and the laser's red ring (13 points out from its centre,
// as tests/overlay/X11OverlayTest.cpp reads it) shows where the phone points,
// with the slide unchanged around it.
TEST_F(HostEndToEnd, OnTheDisplayBlankingAndTheLaserShowAsInTheTrayApplication) {
    SlideOnScreen screen;
    ASSERT_TRUE(screen.opened());
    const int w = screen.width;
    const int h = screen.height;
    const unsigned long blue = SlideOnScreen::blue;
    ASSERT_TRUE(screen.shows({{10, 10, blue}, {w - 10, h - 10, blue}})) << "the slide showed";

    HostProcess host(HostProcess::Display::inherited);
    ASSERT_TRUE(host.started());
    const auto port = host.port();
    ASSERT_TRUE(port) << host.out() << host.err();
    EXPECT_THAT(host.err(), Not(HasSubstr("no X display is reachable")));
    CliUser user;
    pair(host, user, *port);

    // One connection for all: a phone that leaves ends its blanking.
    CliProcess phone(user, {});
    const auto whole = [&](unsigned long colour) {
        return std::vector<SlideOnScreen::Probe>{
            {0, 0, colour}, {w / 2, h / 2, colour}, {w - 1, h - 1, colour}};
    };
    const struct {
        const char* line;
        const char* statusSays;  // new in the phone's output, if anything
        std::vector<SlideOnScreen::Probe> probes;
    } cases[] = {
        {"blank black", "blanked black", whole(0x000000)},
        {"blank white", "blanked white", whole(0xffffff)},
        {"blank none", nullptr, whole(blue)},
    };
    for (const auto& step : cases) {
        SCOPED_TRACE(step.line);
        phone.write(std::string(step.line) + "\n");
        if (step.statusSays != nullptr) {
            EXPECT_TRUE(phone.waitForOutput(step.statusSays)) << phone.out();
        }
        EXPECT_TRUE(screen.shows(step.probes, 2));
    }

    phone.write("pointer laser 0.25 0.5 --hold 3\n");
    const int x = w / 4;
    const int y = h / 2;
    EXPECT_TRUE(screen.shows({{x + 9, y, 0xff2e29}}, 10)) << std::hex << screen.pixel(x + 9, y);
    EXPECT_TRUE(screen.shows({{10, 10, blue}, {x + 80, y, blue}, {x, y + 80, blue}}))
        << "the audience sees the slide around the dot";
    EXPECT_TRUE(screen.shows({{x + 9, y, blue}})) << "the laser goes when the gesture ends";

    phone.write("quit\n");
    EXPECT_TRUE(phone.waitForExit()) << phone.out();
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

    // Nothing can be drawn: the phone hears why, and no status claims it.
    const std::vector<std::string> drawing[] = {{"blank", "black"},
                                                {"pointer", "laser", "0.5", "0.5", "--hold", "0"}};
    for (const auto& args : drawing) {
        SCOPED_TRACE(args[0]);
        const auto result = user.run(args);
        EXPECT_EQ(result.status, 1) << "a notice came back";
        EXPECT_THAT(result.out + result.err, HasSubstr(std::string(texts::noDisplayToDraw)));
        EXPECT_THAT(result.out, Not(HasSubstr("blanked")));
    }
    quit(host);
}

// On a network that blocks DNS-SD a phone knows the host by its address
// alone: the host says where to connect, and a restart on the same home
// listens on the same port, where the phone finds it again.
TEST_F(HostEndToEnd, WithoutDiscoveryAPhoneFindsTheRestartedHostAtTheSamePort) {
    FocusedWindow presentation;
    ASSERT_TRUE(presentation.focused());
    TemporaryFolder home("varelo-host");
    CliUser user;
    std::uint16_t port = 0;
    {
        HostProcess host(HostProcess::Display::inherited, home.path(),
                         HostProcess::Discovery::none);
        ASSERT_TRUE(host.started());
        const auto listening = host.listeningPort();
        ASSERT_TRUE(listening) << host.out() << host.err();
        port = *listening;
        // This namespace has the loopback only: no address a phone could type.
        EXPECT_TRUE(host.waitForOutput("phones cannot find this computer by themselves"))
            << host.out();
        EXPECT_THAT(host.out(), Not(HasSubstr("advertising")));
        pair(host, user, port);
        quit(host);
    }

    HostProcess again(HostProcess::Display::inherited, home.path(), HostProcess::Discovery::none);
    ASSERT_TRUE(again.started());
    EXPECT_EQ(again.listeningPort(), port) << again.err();
    const auto next = user.run({"next"});
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_EQ(presentation.nextKeyPress(), XK_Right);
    quit(again);
}

// LibreOffice Impress playing the notes deck, its profile's UNO pipe on
// under a name of this run's own, which the host is told. The phone's
// `watch` follows slide changes made by keys sent straight to the show,
// with each slide's notes; `goto` and `next` reach the show through its
// bridge while another window is in front, which stays there. Prints the
// time from a key to the phone's line, and the host's and its helper's
// processor use while the show plays and a watching phone waits.
TEST_F(HostEndToEnd, AWatchingPhoneFollowsAnImpressShowWhereverTheFocusIs) {
#ifndef VARELO_IMPRESS_HELPER_BUILT
    GTEST_SKIP() << "this build has no varelo-impress-helper (no libreoffice-dev)";
#endif
    const std::string pipe = "vareloHost" + std::to_string(::getpid());
    ScopedEnv pipeForHost("VARELO_LIBREOFFICE_PIPE", pipe);
    Impress impress(VARELO_TEST_DATA "/notes-deck.fodp", pipe);
    ASSERT_TRUE(impress.ready()) << impress.lastAnswer();
    ASSERT_TRUE(impress.startShow()) << impress.lastAnswer();

    HostProcess host(HostProcess::Display::inherited);
    ASSERT_TRUE(host.started());
    const auto port = host.port();
    ASSERT_TRUE(port) << host.out() << host.err();
    CliUser user;
    pair(host, user, *port);
    CliProcess watch(user, {"watch"});
    const auto shows = [&watch](int slide, std::size_t from) {
        const std::string n = std::to_string(slide);
        return watch.waitForOutput("LibreOffice Impress, playing, slide " + n +
                                       " of 5\n  notes:\n    Notes of slide " + n + "\n",
                                   from);
    };
    ASSERT_TRUE(shows(1, 0)) << watch.out() << host.err();

    XTestKeyPoster keys;
    ASSERT_TRUE(keys.connected());
    // To the last slide by Right and back to the first by Left.
    std::vector<std::pair<KeyStroke::Key, int>> steps;
    for (int slide = 2; slide <= 5; ++slide) {
        steps.emplace_back(KeyStroke::Key::right, slide);
    }
    for (int slide = 4; slide >= 1; --slide) {
        steps.emplace_back(KeyStroke::Key::left, slide);
    }
    std::vector<double> latencies;
    for (const auto& [key, slide] : steps) {
        SCOPED_TRACE(slide);
        const std::size_t before = watch.out().size();
        const KeyStroke stroke(key);
        const auto pressed = Clock::now();
        keys.postKeyStrokes({&stroke, 1});
        ASSERT_TRUE(watch.waitForOutput("slide " + std::to_string(slide) + " of 5", before))
            << watch.out();
        latencies.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - pressed).count());
        EXPECT_TRUE(shows(slide, before)) << watch.out();
        // A key that comes while the slide still starts is dropped.
        ASSERT_TRUE(impress.waitFor("playing " + std::to_string(slide - 1) + " 5"))
            << impress.lastAnswer();
    }
    std::printf(
        "measured: key to Impress until watch prints the slide, median %.0f ms of %zu"
        " (%.0f to %.0f ms)\n",
        median(latencies), latencies.size(), *std::min_element(latencies.begin(), latencies.end()),
        *std::max_element(latencies.begin(), latencies.end()));

    // Nothing happens for 10 s: what the host and its helper cost meanwhile.
    const auto helper = childRunning(host.pid(), "varelo-impress-helper");
    ASSERT_TRUE(helper) << "the host runs no Impress helper";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto hostBefore = cpuSeconds(host.pid());
    const auto helperBefore = cpuSeconds(*helper);
    const auto quietFrom = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const auto hostAfter = cpuSeconds(host.pid());
    const auto helperAfter = cpuSeconds(*helper);
    const double wall = std::chrono::duration<double>(Clock::now() - quietFrom).count();
    ASSERT_TRUE(hostBefore && hostAfter && helperBefore && helperAfter);
    std::printf(
        "measured: show playing, one phone watching, %.1f s: host %.2f %% of a core, "
        "helper %.2f %%\n",
        wall, 100 * (*hostAfter - *hostBefore) / wall, 100 * (*helperAfter - *helperBefore) / wall);

    test::TestWindows desktop;
    ASSERT_TRUE(desktop.ok());
    const Window other = desktop.open({"xterm", "XTerm", "Elsewhere", {}, {}});
    ASSERT_NE(other, 0u);
    ASSERT_TRUE(test::TestWindows::waitUntil([&] { return desktop.activeWindow() == other; }))
        << "the other window never took the focus";
    const struct {
        std::vector<std::string> args;
        int slide;
    } commands[] = {{{"goto", "4"}, 4}, {{"next"}, 5}, {{"previous"}, 4}};
    for (const auto& command : commands) {
        SCOPED_TRACE(command.args[0]);
        const std::size_t before = watch.out().size();
        const auto result = user.run(command.args);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_TRUE(shows(command.slide, before)) << watch.out();
        EXPECT_TRUE(impress.waitFor("playing " + std::to_string(command.slide - 1) + " 5"))
            << impress.lastAnswer();
        EXPECT_EQ(desktop.activeWindow(), other) << "the show was brought to the front";
    }

    watch.signal(SIGINT);
    EXPECT_EQ(watch.finish().status, 0);
    quit(host);
}

}  // namespace
}  // namespace varelo::test
