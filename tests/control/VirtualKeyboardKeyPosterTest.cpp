// The virtual keyboard poster on headless sway (tests/env/with-sway),
// typing into a native foot terminal that writes every byte it is given to
// a file: what arrives is exactly what foot made of the keys, first key
// included.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "varelo/base/IoExecutor.h"
#include "varelo/base/ManualExecutor.h"
#include "varelo/control/VirtualKeyboardKeyPoster.h"
#include "varelo/testing/ChildProcess.h"
#include "varelo/testing/SwayTesting.h"
#include "varelo/testing/TemporaryFolder.h"

namespace varelo {
namespace {

using namespace std::chrono_literals;
using Key = KeyStroke::Key;
using Modifiers = KeyStroke::Modifiers;

constexpr std::string_view terminalId = "varelo-keys";

struct Typed {
    KeyStroke stroke;
    std::string bytes;  // what foot writes for it
};

std::vector<KeyStroke> strokesOf(const std::vector<Typed>& table) {
    std::vector<KeyStroke> strokes;
    for (const Typed& row : table) {
        strokes.push_back(row.stroke);
    }
    return strokes;
}

std::string bytesOf(const std::vector<Typed>& table) {
    std::string bytes;
    for (const Typed& row : table) {
        bytes += row.bytes;
    }
    return bytes;
}

// Shows control bytes so that a difference reads.
std::string visible(const std::string& bytes) {
    std::ostringstream out;
    for (unsigned char c : bytes) {
        if (c == 0x1b) {
            out << "\\e";
        } else if (c < 0x20 || c == 0x7f) {
            out << "\\x" << std::hex << static_cast<int>(c) << std::dec;
        } else {
            out << c;
        }
    }
    return out.str();
}

// foot focused on with-sway's desktop. The seat has a keyboard of its own
// (a desk keyboard, another client's), as a desktop with a keyboard plugged
// in has, unless the fixture says otherwise.
class VirtualKeyboardKeyPosterTest : public ::testing::Test {
protected:
    enum class Seat { withKeyboard, withoutKeyboard };

    void SetUp() override { start(Seat::withKeyboard); }

    void start(Seat seat) {
        std::string why;
        ASSERT_TRUE(test::onSway(&why)) << why;
        if (seat == Seat::withKeyboard) {
            deskConnection = test::connectWithoutWatch(deskExecutor, &why);
            ASSERT_TRUE(deskConnection) << why;
            desk = std::make_unique<test::DeskKeyboard>(deskConnection);
            ASSERT_TRUE(desk->made()) << "sway has no virtual keyboards";
        }
        // Raw, so that each key's bytes arrive as foot sends them.
        ASSERT_TRUE(
            terminal.start({"/usr/bin/foot", "-a", std::string(terminalId), "sh", "-c",
                            "stty raw -echo && exec cat > \"$1\"", "sh", typedFile.string()},
                           test::desktopEnvironment()))
            << "foot did not start";
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!std::filesystem::exists(typedFile) && std::chrono::steady_clock::now() < deadline) {
            (void)terminal.pump(20ms);
        }
        ASSERT_TRUE(std::filesystem::exists(typedFile))
            << "foot's shell never started: " << terminal.err();
        ASSERT_TRUE(test::focusWindow(terminalId, 10s)) << "foot's window never showed";
    }

    std::shared_ptr<WaylandConnection> connect(Executor& executor) {
        std::string why;
        auto made = test::connectWithoutWatch(executor, &why);
        EXPECT_TRUE(made) << why;
        return made;
    }

    std::string typed() const {
        std::ifstream in(typedFile, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Runs the main loop and reads the compositor's events until the file
    // holds `size` bytes or the limit has passed; what it holds then.
    std::string waitForTyped(std::size_t size, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string now = typed();
        while (now.size() < size && std::chrono::steady_clock::now() < deadline) {
            loop.context().run_for(5ms);
            (void)connection->roundtrip();
            now = typed();
        }
        return now;
    }

    ManualExecutor deskExecutor;
    std::shared_ptr<WaylandConnection> deskConnection;
    std::unique_ptr<test::DeskKeyboard> desk;
    test::TemporaryFolder folder{"varelo-keys"};
    std::filesystem::path typedFile = folder / "typed";
    test::ChildProcess terminal;
    MainLoopExecutor loop;
    std::shared_ptr<WaylandConnection> connection;
};

// The same where the seat has no keyboard until ours.
class VirtualKeyboardOnlyKeyboardTest : public VirtualKeyboardKeyPosterTest {
protected:
    void SetUp() override { start(Seat::withoutKeyboard); }
};

// Keys with a visible effect in a terminal, each on its own in a burst sent
// the moment the poster is made.
TEST_F(VirtualKeyboardKeyPosterTest, TheFirstBurstArrivesWholeRightAfterTheKeyboardIsMade) {
    const std::vector<Typed> table{
        {Key::letter(U'p'), "p"},
        {Key::letter(U'f'), "f"},
        {Key::letter(U'l'), "l"},
        {Key::letter(U'b'), "b"},
        {Key::letter(U'w'), "w"},
        {Key::digit(0), "0"},
        {Key::digit(1), "1"},
        {Key::digit(2), "2"},
        {Key::digit(3), "3"},
        {Key::digit(4), "4"},
        {Key::digit(5), "5"},
        {Key::digit(6), "6"},
        {Key::digit(7), "7"},
        {Key::digit(8), "8"},
        {Key::digit(9), "9"},
        {Key::returnKey, "\r"},
        {Key::right, "\x1b[C"},
        {Key::left, "\x1b[D"},
        {Key::home, "\x1b[H"},
        {Key::end, "\x1b[F"},
        {Key::pageUp, "\x1b[5~"},
        {Key::pageDown, "\x1b[6~"},
        {Key::f5, "\x1b[15~"},
        {Key::escape, "\x1b"},
        // Strokes without a code are skipped; the rest still go.
        {Key::letter(U'x'), ""},
        {Key::digit(10), ""},
        {Key::letter(U'p'), "p"},
    };
    connection = connect(loop);
    ASSERT_TRUE(connection);
    auto poster = VirtualKeyboardKeyPoster::create(connection);
    ASSERT_TRUE(poster->available());
    poster->postKeyStrokes(strokesOf(table));

    const std::string expected = bytesOf(table);
    EXPECT_EQ(visible(waitForTyped(expected.size(), 5s)), visible(expected));
}

// The same with modifiers held: foot reads them from the modifier state.
TEST_F(VirtualKeyboardKeyPosterTest, ModifierStrokesArriveWithTheirModifiers) {
    const std::vector<Typed> table{
        {{Key::f5, Modifiers::shift}, "\x1b[15;2~"},
        {{Key::home, Modifiers::control}, "\x1b[1;5H"},
        {{Key::letter(U'p'), Modifiers::shift}, "P"},
        {{Key::letter(U'p'), Modifiers::command}, "\x10"},
        {{Key::letter(U'p'), {Modifiers::option, Modifiers::command}}, "\x1b\x10"},
        {{Key::end, {Modifiers::control, Modifiers::shift}}, "\x1b[1;6F"},
        // Nothing stays held after the strokes.
        {Key::letter(U'b'), "b"},
    };
    connection = connect(loop);
    ASSERT_TRUE(connection);
    auto poster = VirtualKeyboardKeyPoster::create(connection);
    poster->postKeyStrokes(strokesOf(table));

    const std::string expected = bytesOf(table);
    EXPECT_EQ(visible(waitForTyped(expected.size(), 5s)), visible(expected));
}

// A seat that goes and comes back gets a new keyboard, whose first burst is
// held until it has settled like the first one's. Meanwhile there is no
// keyboard: posting does nothing.
TEST_F(VirtualKeyboardKeyPosterTest, ASeatThatComesBackGetsANewKeyboardThatLosesNothing) {
    connection = connect(loop);
    ASSERT_TRUE(connection);
    auto poster = VirtualKeyboardKeyPoster::create(connection);
    const std::vector<KeyStroke> first{Key::letter(U'p')};
    poster->postKeyStrokes(first);
    ASSERT_EQ(waitForTyped(1, 5s), "p");

    const auto seat = connection->global("wl_seat");
    ASSERT_TRUE(seat);
    poster->globalRemoved(*seat);
    EXPECT_FALSE(poster->available());
    const std::vector<KeyStroke> unseated{Key::letter(U'b')};
    poster->postKeyStrokes(unseated);

    poster->globalAdded(*seat);
    EXPECT_TRUE(poster->available());
    const std::vector<KeyStroke> again{Key::letter(U'w'), Key::letter(U'f'), Key::digit(1)};
    poster->postKeyStrokes(again);
    EXPECT_EQ(waitForTyped(4, 5s), "pwf1");
}

// Without the compositor's keyboard manager, posting does nothing and the
// log says so once, however often it is tried; with it back, keys go again.
TEST_F(VirtualKeyboardKeyPosterTest, AGoneKeyboardManagerIsLoggedOnceAndKeysGoWhenItIsBack) {
    connection = connect(loop);
    ASSERT_TRUE(connection);
    auto poster = VirtualKeyboardKeyPoster::create(connection);
    const auto manager = connection->global("zwp_virtual_keyboard_manager_v1");
    ASSERT_TRUE(manager);

    ::testing::internal::CaptureStderr();
    poster->globalRemoved(*manager);
    const std::vector<KeyStroke> lost{Key::letter(U'b')};
    for (int i = 0; i < 3; ++i) {
        poster->postKeyStrokes(lost);
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(poster->available());
    std::size_t said = 0;
    for (auto at = log.find("no virtual keyboard"); at != std::string::npos;
         at = log.find("no virtual keyboard", at + 1)) {
        ++said;
    }
    EXPECT_EQ(said, 1U) << log;

    poster->globalAdded(*manager);
    EXPECT_TRUE(poster->available());
    const std::vector<KeyStroke> back{Key::letter(U'w')};
    poster->postKeyStrokes(back);
    EXPECT_EQ(waitForTyped(1, 5s), "w");
}

// Strokes posted while the keyboard settles wait for the executor's clock,
// not for real time: the short settle time where the seat had a keyboard,
// the long one where ours is its first. Then they go in order, and later
// ones at once.
class SettleOnTheExecutorsClock {
public:
    static constexpr VirtualKeyboardKeyPoster::SettleTimes settle{40ms, 200ms};

    // Checks that nothing is typed for a while of real time, the virtual
    // clock standing still; long enough for foot to have asked for a
    // keyboard, and longer than either settle time.
    static void nothingTypedFor(WaylandConnection& connection, ManualExecutor& manual,
                                const std::function<std::string()>& typed) {
        const auto until = std::chrono::steady_clock::now() + 300ms;
        while (std::chrono::steady_clock::now() < until) {
            ASSERT_TRUE(connection.roundtrip());
            manual.runPending();
        }
        EXPECT_EQ(typed(), "");
    }

    static std::string typedOnce(WaylandConnection& connection, std::size_t size,
                                 const std::function<std::string()>& typed) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (typed().size() < size && std::chrono::steady_clock::now() < deadline) {
            if (!connection.roundtrip()) {
                break;
            }
        }
        return typed();
    }
};

TEST_F(VirtualKeyboardKeyPosterTest, StrokesWaitForTheShortSettleTimeOnTheExecutorsClock) {
    using Settle = SettleOnTheExecutorsClock;
    ManualExecutor manual;
    connection = connect(manual);
    ASSERT_TRUE(connection);
    auto poster = VirtualKeyboardKeyPoster::create(connection, Settle::settle);
    const std::vector<KeyStroke> early{Key::letter(U'l'), Key::digit(7)};
    poster->postKeyStrokes(early);
    const auto read = [this] { return typed(); };
    Settle::nothingTypedFor(*connection, manual, read);

    manual.advance(Settle::settle.withKeyboard);
    EXPECT_EQ(Settle::typedOnce(*connection, 2, read), "l7");

    const std::vector<KeyStroke> later{Key::letter(U'b')};
    poster->postKeyStrokes(later);
    EXPECT_EQ(Settle::typedOnce(*connection, 3, read), "l7b");
}

TEST_F(VirtualKeyboardOnlyKeyboardTest, StrokesWaitForTheLongSettleTimeOnTheExecutorsClock) {
    using Settle = SettleOnTheExecutorsClock;
    ManualExecutor manual;
    connection = connect(manual);
    ASSERT_TRUE(connection);
    auto poster = VirtualKeyboardKeyPoster::create(connection, Settle::settle);
    const std::vector<KeyStroke> early{Key::letter(U'l'), Key::digit(7)};
    poster->postKeyStrokes(early);
    const auto read = [this] { return typed(); };
    Settle::nothingTypedFor(*connection, manual, read);

    manual.advance(Settle::settle.withKeyboard);
    Settle::nothingTypedFor(*connection, manual, read);
    manual.advance(Settle::settle.firstKeyboard - Settle::settle.withKeyboard - 1ms);
    Settle::nothingTypedFor(*connection, manual, read);
    manual.advance(1ms);
    EXPECT_EQ(Settle::typedOnce(*connection, 2, read), "l7");
}

// With the seat's first keyboard made the moment a burst is posted, the
// burst waits until clients have their keyboards, and arrives whole.
TEST_F(VirtualKeyboardOnlyKeyboardTest, TheFirstBurstArrivesWholeOnASeatWithoutAKeyboard) {
    connection = connect(loop);
    ASSERT_TRUE(connection);
    auto poster = VirtualKeyboardKeyPoster::create(connection);
    const std::vector<KeyStroke> burst{Key::letter(U'p'), Key::letter(U'f'), Key::returnKey};
    poster->postKeyStrokes(burst);
    EXPECT_EQ(visible(waitForTyped(3, 5s)), "pf\\xd");
}

}  // namespace
}  // namespace varelo
