// The XTest poster against a real X server: a small client of the test's own
// holds the keyboard focus and records the key events the server delivers.

#include "varelo/control/XTestKeyPoster.h"

// GoogleTest before Xlib, whose macros (None, Bool) would rename its types.
// clang-format off
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// clang-format on
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "varelo/platform/x11/XlibConnection.h"

namespace varelo {
namespace {

using Key = KeyStroke::Key;
using Modifiers = KeyStroke::Modifiers;

// One key event reduced to what the tests compare. X reports the modifiers as they were just
// before the event, so a modifier's own press lacks its bit and its release still has it.
struct Event {
    bool press;
    KeySym keysym;   // the key's unshifted keysym
    unsigned state;  // Shift, Control and Alt held while it was typed
    bool operator==(const Event&) const = default;
};

// GoogleTest finds this by its name and argument type when a comparison fails. XKeysymToString
// gives null for a keysym without a name, hence the "?".
void PrintTo(const Event& event, std::ostream* out) {
    const char* name = XKeysymToString(event.keysym);
    *out << (event.press ? "press " : "release ") << (name ? name : "?") << " state "
         << event.state;
}

Event press(KeySym keysym, unsigned state = 0) {
    return {true, keysym, state};
}
Event release(KeySym keysym, unsigned state = 0) {
    return {false, keysym, state};
}

// The limit for each wait on its own, not for a whole test.
constexpr auto patience = std::chrono::seconds(5);

// Holds a focused window on a connection separate from the poster's, so what typed() returns has
// gone through the server. A failed assertion in SetUp keeps the test's body from running.
class XTestKeyPosterTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        ASSERT_TRUE(display != nullptr && *display != '\0')
            << "these tests need an X server: run them under tests/env/with-x11";
        recorderConnection = XlibConnection::open(display);
        ASSERT_NE(recorderConnection, nullptr) << "no X server answers on DISPLAY=" << display;
        recorder = recorderConnection->display();

        // Kept from the window manager, which would otherwise choose when
        // and whether the window gets the focus.
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        // The key masks bring the events to record; StructureNotifyMask brings the MapNotify
        // awaited below.
        attributes.event_mask = KeyPressMask | KeyReleaseMask | StructureNotifyMask;
        window =
            XCreateWindow(recorder, DefaultRootWindow(recorder), 0, 0, 200, 100, 0, CopyFromParent,
                          InputOutput, nullptr, CWOverrideRedirect | CWEventMask, &attributes);
        XMapRaised(recorder, window);
        // The server refuses the focus to a window that is not viewable, so the mapping has to be
        // seen first.
        ASSERT_TRUE(waitFor(MapNotify)) << "the test window was not mapped";
        ASSERT_TRUE(takeFocus()) << "the test window did not get the focus";
    }

    // Asks for the focus and reads it back until the server names the test window. XGetInputFocus
    // waits for a reply, so it also sends the request before it and paces the loop.
    bool takeFocus() {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            XSetInputFocus(recorder, window, RevertToPointerRoot, CurrentTime);
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(recorder, &focus, &revert);
            if (focus == window) {
                return true;
            }
        }
        return false;
    }

    // Waits for the next event of a type on the test window, up to a limit.
    bool waitFor(int type) {
        // Events of other types met on the way are dropped, so a caller cannot wait afterwards for
        // one that came earlier.
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            XEvent event;
            if (!nextEvent(deadline, event)) {
                return false;
            }
            if (event.type == type) {
                return true;
            }
        }
        return false;
    }

    // Gives the next event of whatever type, or false at the deadline. XPending is asked before
    // poll because events Xlib has already read into its queue no longer make the socket readable.
    bool nextEvent(std::chrono::steady_clock::time_point deadline, XEvent& event) {
        while (XPending(recorder) == 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Less than a millisecond left rounds to 0 and ends the wait. A negative timeout must
            // not reach poll, which would then wait without limit.
            if (left.count() <= 0) {
                return false;
            }
            pollfd fd{ConnectionNumber(recorder), POLLIN, 0};
            // A wakeup need not mean a whole event has arrived, so the loop asks XPending again.
            poll(&fd, 1, static_cast<int>(left.count()));
        }
        XNextEvent(recorder, &event);
        // Sent to clients without being selected. Xlib caches the keyboard mapping, and without
        // the refresh XLookupKeysym would go on naming keys by the old one. The event is still
        // returned, so waitFor can see it.
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
        }
        return true;
    }

    // Posts the strokes and then an Escape of its own, and returns the key
    // events before that Escape: exactly what the strokes typed.
    std::vector<Event> typed(XTestKeyPoster& poster, const std::vector<KeyStroke>& strokes) {
        poster.postKeyStrokes(strokes);
        // The sentinel marks the end of the typing without a fixed sleep, as key events arrive in
        // the order they were posted. The strokes under test must therefore hold no bare Escape.
        const std::vector<KeyStroke> sentinel{Key::escape};
        poster.postKeyStrokes(sentinel);

        std::vector<Event> events;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        XEvent event;
        while (nextEvent(deadline, event)) {
            if (event.type != KeyPress && event.type != KeyRelease) {
                continue;
            }
            // Index 0 is the key's unshifted keysym whatever is held, so Shift with the P key is
            // recorded as XK_p with ShiftMask. The mask drops Caps Lock, Num Lock and mouse
            // buttons, which could differ between servers.
            const Event seen{event.type == KeyPress, XLookupKeysym(&event.xkey, 0),
                             event.xkey.state & (ShiftMask | ControlMask | Mod1Mask)};
            if (seen.keysym == XK_Escape && seen.state == 0) {
                // The Escape's press is passed over and its release ends the recording, so neither
                // is left in the queue for the next call.
                if (!seen.press) {
                    return events;
                }
                continue;
            }
            events.push_back(seen);
        }
        // What did arrive is still returned, so the caller's comparison shows how far the typing
        // got.
        ADD_FAILURE() << "the closing Escape never arrived";
        return events;
    }

    std::unique_ptr<XlibConnection> recorderConnection;
    // Borrowed from recorderConnection, and usable only as long as that lives.
    Display* recorder = nullptr;
    Window window = 0;
};

TEST_F(XTestKeyPosterTest, BareKeysArePressedAndReleasedInOrder) {
    XTestKeyPoster poster;
    ASSERT_TRUE(poster.connected());
    EXPECT_EQ(typed(poster, {{Key::right}}), (std::vector{press(XK_Right), release(XK_Right)}));
    // Within one call each key is released before the next goes down.
    EXPECT_EQ(typed(poster, {{Key::digit(1)}, {Key::digit(2)}, {Key::returnKey}}),
              (std::vector{press(XK_1), release(XK_1), press(XK_2), release(XK_2), press(XK_Return),
                           release(XK_Return)}));
    EXPECT_EQ(typed(poster, {{Key::home}, {Key::end}, {Key::pageUp}, {Key::pageDown}}),
              (std::vector{press(XK_Home), release(XK_Home), press(XK_End), release(XK_End),
                           press(XK_Page_Up), release(XK_Page_Up), press(XK_Page_Down),
                           release(XK_Page_Down)}));
}

TEST_F(XTestKeyPosterTest, ModifiersArePressedAroundTheKey) {
    XTestKeyPoster poster;
    ASSERT_TRUE(poster.connected());
    // Shift goes down with state 0, F5 is pressed and released under ShiftMask, and Shift's
    // release still reports ShiftMask.
    EXPECT_EQ(typed(poster, {{Key::f5, Modifiers::shift}}),
              (std::vector{press(XK_Shift_L), press(XK_F5, ShiftMask), release(XK_F5, ShiftMask),
                           release(XK_Shift_L, ShiftMask)}));

    const unsigned controlShift = ControlMask | ShiftMask;
    // Modifiers come up in the reverse of the order they went down, so Control, first down, is
    // last up.
    EXPECT_EQ(typed(poster, {{Key::letter(U'p'), {Modifiers::control, Modifiers::shift}}}),
              (std::vector{press(XK_Control_L), press(XK_Shift_L, ControlMask),
                           press(XK_p, controlShift), release(XK_p, controlShift),
                           release(XK_Shift_L, controlShift), release(XK_Control_L, ControlMask)}));

    // Command becomes Control, option Alt; command and control are one key.
    const unsigned controlAlt = ControlMask | Mod1Mask;
    // Option is listed first here, yet Control goes down first: the order does not follow the
    // list.
    EXPECT_EQ(typed(poster, {{Key::letter(U'p'), {Modifiers::option, Modifiers::command}}}),
              (std::vector{press(XK_Control_L), press(XK_Alt_L, ControlMask),
                           press(XK_p, controlAlt), release(XK_p, controlAlt),
                           release(XK_Alt_L, controlAlt), release(XK_Control_L, ControlMask)}));
    // Control goes down once and up once, not once for each of the two names.
    EXPECT_EQ(typed(poster, {{Key::returnKey, {Modifiers::command, Modifiers::control}}}),
              (std::vector{press(XK_Control_L), press(XK_Return, ControlMask),
                           release(XK_Return, ControlMask), release(XK_Control_L, ControlMask)}));
}

TEST_F(XTestKeyPosterTest, KeysWithoutACodeAreSkippedAndTheRestPosted) {
    XTestKeyPoster poster;
    ASSERT_TRUE(poster.connected());
    // With no strokes nothing comes before the closing Escape.
    EXPECT_EQ(typed(poster, {}), std::vector<Event>{});
    // The skipped digit(10) also carries Shift, and no Shift event is expected: a stroke without a
    // key leaves its modifiers alone too.
    EXPECT_EQ(typed(poster, {{Key::letter(U'x')},
                             {Key::digit(10), Modifiers::shift},
                             {Key::left},
                             {Key::letter(U'P')}}),
              (std::vector{press(XK_Left), release(XK_Left)}));
}

// On a French keyboard the digits sit on the shifted level of their keys:
// a digit typed there takes Shift, or "1" comes out as "&".
TEST_F(XTestKeyPosterTest, AKeysymOnTheShiftedLevelIsTypedWithShift) {
    const KeyCode code = XKeysymToKeycode(recorder, XK_1);
    ASSERT_NE(code, 0);
    int perKeycode = 0;
    KeySym* original = XGetKeyboardMapping(recorder, code, 1, &perKeycode);
    ASSERT_NE(original, nullptr);
    // Copied, because Xlib's array is freed at once and the mapping is needed again for the
    // restore.
    std::vector<KeySym> saved(original, original + perKeycode);
    XFree(original);
    std::vector<KeySym> french(static_cast<std::size_t>(perKeycode), NoSymbol);
    // Position 0 is the plain level and position 1 the level with Shift; the key's other positions
    // stay empty.
    french[0] = XK_ampersand;
    french[1] = XK_1;
    // This changes the mapping for the whole server, not just this client, so it has to be put
    // back below.
    XChangeKeyboardMapping(recorder, code, perKeycode, french.data(), 1);
    XSync(recorder, False);
    // Waiting here also runs the refresh in nextEvent, so the recorder names keys by the new
    // mapping. The poster is built only after that.
    ASSERT_TRUE(waitFor(MappingNotify));

    XTestKeyPoster poster;
    ASSERT_TRUE(poster.connected());
    const std::vector<Event> events = typed(poster, {{Key::digit(1)}, {Key::digit(2)}});

    // Put back before the comparison, from here on every client has the old key again.
    XChangeKeyboardMapping(recorder, code, perKeycode, saved.data(), 1);
    XSync(recorder, False);

    // The "1" key now reads as XK_ampersand, its plain keysym, with Shift around it. The "2" key
    // was not changed and takes no Shift.
    EXPECT_EQ(events, (std::vector{press(XK_Shift_L), press(XK_ampersand, ShiftMask),
                                   release(XK_ampersand, ShiftMask), release(XK_Shift_L, ShiftMask),
                                   press(XK_2), release(XK_2)}));
}

TEST(XTestKeyPosterWithoutDisplay, PostsNothingAndSaysSoOnce) {
    // Capturing starts before the poster exists and ends after it is destroyed, so a message from
    // its constructor or destructor counts as well.
    testing::internal::CaptureStderr();
    {
        // The test relies on no X server running as display 4093.
        XTestKeyPoster poster(std::string(":4093"));
        EXPECT_FALSE(poster.connected());
        const std::vector<KeyStroke> strokes{{Key::right}, {Key::f5, Modifiers::shift}};
        poster.postKeyStrokes(strokes);
        poster.postKeyStrokes(strokes);
        EXPECT_FALSE(poster.connected());
    }
    const std::string log = testing::internal::GetCapturedStderr();
    std::size_t mentions = 0;
    // Counts each occurrence by searching on from one past the last. Two posts of two strokes must
    // still give a single mention.
    for (std::size_t at = log.find("no X display"); at != std::string::npos;
         at = log.find("no X display", at + 1)) {
        ++mentions;
    }
    EXPECT_EQ(mentions, 1u) << log;
}

}  // namespace
}  // namespace varelo
