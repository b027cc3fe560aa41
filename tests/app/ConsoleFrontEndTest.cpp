// The console front end over the application model of AppTesting.h: its
// lines, and the pairing question answered through a real pipe read on a
// main loop of the test's own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "varelo/app/AppTexts.h"
#include "varelo/base/IoExecutor.h"
#include "varelo/testing/AppTesting.h"
#include "varelo/ui/AsioReadableWatch.h"
#include "varelo/ui/ConsoleFrontEnd.h"
#include "varelo/ui/ConsoleText.h"

namespace varelo::test {
namespace {

using namespace std::chrono_literals;

using Request = RecordedRequest;

// Attaches the console front end to a started model and compares the text it writes, collected in
// out, and the answers that pairing requests receive. Two loops are involved: harness.main runs
// the model's queued work and timers on the manual clock, while io reads the pipe in real time. A
// test calls attach() itself, so it can first bring the model into some state. A question then
// takes ask() to show it, type() to write to the pipe, and pumpUntil() or pumpAWhile() to have the
// input read.
class ConsoleFrontEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        readEnd = fds[0];
        writeEnd = fds[1];
        harness.launchedBefore();
        harness.start();
    }
    void TearDown() override {
        // The console goes before the read end is closed, because its input still watches that
        // descriptor.
        console.reset();
        ::close(readEnd);
        // endInput() may have closed this end already and left -1; closing the old number again
        // could hit an unrelated descriptor.
        if (writeEnd >= 0) {
            ::close(writeEnd);
        }
    }

    void attach() {
        // The input reads on the test's own loop, while the console's timing uses harness.main, so
        // advance() controls the refusal summaries but not the reading.
        console = ConsoleFrontEnd::attach(
            harness.model, ConsoleInput::create(loop, AsioReadableWatch::maker(io), readEnd),
            [this](std::string_view text) { out += text; }, harness.main);
    }
    void type(std::string_view text) {
        // Checks that the whole text fitted into the pipe, since a short write would leave a test
        // waiting for a line that never ends.
        ASSERT_EQ(::write(writeEnd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Closing the only write end is what makes the reader see the end of input.
    void endInput() {
        ::close(writeEnd);
        writeEnd = -1;
    }
    // Runs the input's reads until the condition holds; false after 5 s.
    template <typename Condition>
    bool pumpUntil(Condition condition) {
        // Real time, because the pipe is read by a real event loop that the manual clock does not
        // drive.
        const auto limit = std::chrono::steady_clock::now() + 5s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
            // An io_context that ran out of work stays stopped, and run_for() would return at once
            // without this restart.
            io.restart();
            io.run_for(10ms);
        }
        return true;
    }
    // Lets whatever the pipe holds be read, when nothing is expected to come of it.
    void pumpAWhile() {
        io.restart();
        io.run_for(100ms);
    }
    // The request collects its answers in itself, so the caller's object has to stay alive while
    // its question is open. Running the queue is what brings the question to the console.
    void ask(Request& request) {
        harness.model->pairingRequested(request.request);
        harness.main.runPending();
    }

    AppHarness harness;
    MainLoopExecutor loop;
    // Refers into loop, which therefore has to be declared first.
    asio::io_context& io = loop.context();
    int readEnd = -1;
    int writeEnd = -1;
    std::string out;
    // Declared last and so destroyed first, while the loop, the model and the string it writes to
    // still exist.
    std::shared_ptr<ConsoleFrontEnd> console;
};

TEST_F(ConsoleFrontEndTest, ALineForEachStateWorthOne) {
    // Set before attach(), so the console finds the denial as a state and has to report it on its
    // own at the start.
    harness.permissions->setAccessibility(Permission::denied);
    harness.model->requestAccessibility();
    attach();
    AppModel& model = *harness.model;
    model.serverStateChanged(RemoteServer::State::starting());
    model.serverStateChanged(RemoteServer::State::advertising(40123));
    // The same state again adds no line, and neither does stopped() below.
    model.serverStateChanged(RemoteServer::State::advertising(40123));
    // The reason contains an escape sequence that would clear a terminal; the expected output has
    // neither the sequence nor the reason.
    model.serverStateChanged(RemoteServer::State::failed("avahi-daemon \x1b[2Jis gone", 40123));
    model.serverStateChanged(RemoteServer::State::stopped());
    const auto ana = harness.connect("Ana");
    ASSERT_TRUE(harness.pair("ana-id", "Ana"));
    harness.disconnect(ana);
    // The grant is noticed by the permission poll, hence the advance by one interval.
    harness.permissions->setAccessibility(Permission::granted);
    harness.main.advance(AppModel::permissionPollInterval);

    EXPECT_EQ(out,
              "key strokes cannot reach the desktop: no X display with the XTEST extension is "
              "reachable\n"
              "starting\n"
              "advertising on port 40123\n"
              "phones cannot find this computer by themselves on this network; in the phone app, "
              "connect to one of these addresses instead:\n"
              "  192.168.1.20:40123\n"
              "  [2001:db8::5]:40123\n"
              "from a terminal: varelo-remote pair 192.168.1.20:40123\n"
              "Ana connected\n"
              "paired with Ana\n"
              "Ana disconnected\n"
              "key strokes reach the desktop\n");
}

// What keeps phones away is said in words, the system's reason left to the
// log, and waits while a phone is connected: that one found this computer.
TEST_F(ConsoleFrontEndTest, WarningsSayWhatToDoAndWaitWhileAPhoneIsConnected) {
    attach();
    AppModel& model = *harness.model;
    const auto ana = harness.connect("Ana");
    // The arguments are the old port and then the new one. This line appears although a phone is
    // connected, unlike the warning for the failed state after it.
    model.listenerMoved(51234, 40123);
    model.serverStateChanged(RemoteServer::State::failed("Avahi is gone", 40123));
    EXPECT_EQ(out,
              "Ana connected\n"
              "port 51234 was in use; Varelo now listens on 40123. Phones that saw the old port "
              "find it again through discovery, or pair again with the new address.\n");
    out.clear();
    // The warning held back so far appears now, still with the addresses valid at this moment, as
    // the new ones are set only afterwards.
    harness.disconnect(ana);
    harness.localAddresses = {"10.0.0.7"};
    // State and reason are the same as before, but the addresses differ, so the advice is printed
    // again.
    model.serverStateChanged(RemoteServer::State::failed("Avahi is gone", 40123));
    // Without a port there is no address to offer, so the line says that phones cannot connect at
    // all.
    model.serverStateChanged(RemoteServer::State::failed("Cannot listen: no buffers."));
    EXPECT_EQ(out,
              "Ana disconnected\n"
              "phones cannot find this computer by themselves on this network; in the phone app, "
              "connect to one of these addresses instead:\n"
              "  192.168.1.20:40123\n"
              "  [2001:db8::5]:40123\n"
              "from a terminal: varelo-remote pair 192.168.1.20:40123\n"
              "phones cannot find this computer by themselves on this network; in the phone app, "
              "connect to one of these addresses instead:\n"
              "  10.0.0.7:40123\n"
              "from a terminal: varelo-remote pair 10.0.0.7:40123\n"
              "phones cannot connect: Varelo cannot listen on the network right now; the log says "
              "why\n");
}

// On a desktop that asks its user, starting the console is the asking: once,
// and not while a start-up request is under way or after a refusal.
TEST_F(ConsoleFrontEndTest, ADesktopThatAsksIsAskedAtStartAndItsAnswerSaid) {
    const std::string asking = "asking your desktop to let Varelo press keys: answer its dialog\n";
    const std::string refused =
        "key strokes not allowed: your desktop refused them; start Varelo again to be asked "
        "again\n";
    const std::string reach = "key strokes reach the desktop\n";
    struct Case {
        const char* name;
        PermissionState atStart;
        // The states reported after the console is attached, in order.
        std::vector<PermissionState> then;
        int requests;
        std::string lines;
    };
    // Only "not asked yet" makes the console send a request. There the asking line comes from the
    // first later state and the reach line from the second. A state present at the start is
    // reported if it is asking or refused, while a grant that was there all along gives no line.
    const std::vector<Case> cases = {
        {"not asked yet",
         PermissionState::notAsked,
         {PermissionState::asking, PermissionState::granted},
         1,
         asking + reach},
        {"asked at start-up already",
         PermissionState::asking,
         {PermissionState::refused},
         0,
         asking + refused},
        {"refused before", PermissionState::refused, {}, 0, refused},
        {"allowed before", PermissionState::granted, {PermissionState::granted}, 0, ""},
        {"withdrawn later", PermissionState::granted, {PermissionState::refused}, 0, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before attach(), because the console decides by this state whether to ask.
        harness.permissions->changeKeys(c.atStart);
        // All cases share one harness, so the counter and the output are cleared by hand.
        harness.permissions->keyRequests = 0;
        out.clear();
        attach();
        for (const auto state : c.then) {
            harness.permissions->changeKeys(state);
        }
        EXPECT_EQ(harness.permissions->keyRequests, c.requests);
        EXPECT_EQ(out, c.lines);
        // Otherwise this console would react to the next case's starting state and could send a
        // request of its own.
        console.reset();
    }
}

TEST_F(ConsoleFrontEndTest, TheQuestionShowsNameAndCodeAndYesAllows) {
    attach();
    Request ana("Ana's iPhone");
    ask(ana);
    EXPECT_EQ(out, "“Ana's iPhone” asks to pair. Code: 042 917\n" +
                       std::string(texts::pairingDetail) +
                       "\nAllow “Ana's iPhone” to control your presentations? [y/N] ");
    // Surrounding spaces and capitals do not matter for the answer.
    type(" Yes \n");
    ASSERT_TRUE(pumpUntil([&] { return !ana.answers.empty(); }));
    EXPECT_EQ(ana.answers, std::vector{PairingAnswer::allow});
    // A pipe echoes nothing, so the typed text in out was written by the front end. The two spaces
    // are the prompt's own and the one typed before Yes.
    EXPECT_TRUE(out.ends_with("[y/N]  Yes \nallowed\n")) << out;
    EXPECT_FALSE(harness.model->pairingPrompt());
}

TEST_F(ConsoleFrontEndTest, OnlyAnAnswerTypedAfterTheQuestionCounts) {
    attach();
    // Still unread in the pipe when the question appears, since nothing pumps the input in
    // between. It must be dropped then, or it would allow a request the user had not yet seen.
    type("y\n");  // before anyone asked
    Request ana("Ana");
    ask(ana);
    pumpAWhile();
    EXPECT_TRUE(ana.answers.empty());
    type("\n");
    ASSERT_TRUE(pumpUntil([&] { return !ana.answers.empty(); }));
    EXPECT_EQ(ana.answers, std::vector{PairingAnswer::deny}) << "an empty answer is no";

    type("y\n");  // between questions
    Request ben("Ben");
    ask(ben);
    // No read runs between this line and the earlier "y", so the old line must already be gone
    // when the question is shown; otherwise the two would be read together and the first would
    // allow Ben.
    type("nope\n");
    ASSERT_TRUE(pumpUntil([&] { return !ben.answers.empty(); }));
    EXPECT_EQ(ben.answers, std::vector{PairingAnswer::deny});
}

TEST_F(ConsoleFrontEndTest, TheEndOfInputDeniesThisAndEveryLaterRequest) {
    attach();
    Request ana("Ana"), ben("Ben");
    ask(ana);
    endInput();
    ASSERT_TRUE(pumpUntil([&] { return !ana.answers.empty(); }));
    EXPECT_EQ(ana.answers, std::vector{PairingAnswer::deny});
    EXPECT_TRUE(out.ends_with("[y/N] \nno answer (end of input): not allowed\n")) << out;

    // Nothing is typed and nothing can be: the console has to remember that the input ended and
    // deny without waiting.
    ask(ben);
    ASSERT_TRUE(pumpUntil([&] { return !ben.answers.empty(); }));
    EXPECT_EQ(ben.answers, std::vector{PairingAnswer::deny});
}

TEST_F(ConsoleFrontEndTest, AWithdrawnRequestStopsTheQuestion) {
    attach();
    Request ana("Ana");
    ask(ana);
    type("y");  // half an answer
    pumpAWhile();
    // The notice appears without running the queue, and it first ends the line the question left
    // open.
    harness.model->pairingCancelled(ana.request);
    EXPECT_TRUE(out.ends_with("[y/N] \nthe pairing request from “Ana” was withdrawn\n")) << out;
    const std::string shown = out;
    // Had the half answer been kept, this line feed would complete it to a yes for a request that
    // is no longer open.
    type("\n");
    pumpAWhile();
    EXPECT_TRUE(ana.answers.empty());
    EXPECT_EQ(out, shown) << "nothing is asked any more";

    Request ben("Ben");
    ask(ben);
    type("y\n");
    ASSERT_TRUE(pumpUntil([&] { return !ben.answers.empty(); }));
    EXPECT_EQ(ben.answers, std::vector{PairingAnswer::allow}) << "nothing left over from Ana's";
}

TEST_F(ConsoleFrontEndTest, APhonesNameCannotTakeOverTheTerminal) {
    attach();
    // The name tries to set the window title, to add a line reading "allowed", to return to the
    // start of the line and to reverse the text direction.
    Request evil("Evil\x1b]0;owned\x07\nallowed\r\xE2\x80\xAEgnop");
    ask(evil);
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_EQ(out.find('\x07'), std::string::npos);
    EXPECT_EQ(out.find('\r'), std::string::npos);
    EXPECT_EQ(out.find("\xE2\x80\xAE"), std::string::npos);
    // The word itself may appear as part of the name, but not at the start of a line, where it
    // would look like the console's own verdict.
    EXPECT_EQ(out.find("\nallowed"), std::string::npos);
}

// A phone that asks again and again while the question is open: nothing
// joins the question's line, the count comes after the answer, and later
// refusals make at most one line a second.
TEST_F(ConsoleFrontEndTest, RefusedRequestsAreSummedUpAndNeverJoinTheQuestionsLine) {
    attach();
    Request ana("Ana");
    ask(ana);
    const std::string question = out;
    // While a question is open, a further request is denied before pairingRequested() returns;
    // only the summary line goes through the queue.
    const auto refuse = [&](int times) {
        for (int i = 0; i < times; ++i) {
            Request again("Mallory");
            harness.model->pairingRequested(again.request);
            ASSERT_EQ(again.answers, std::vector{PairingAnswer::deny});
        }
        harness.main.runPending();
    };
    refuse(1000);
    // Far longer than the summary interval, so it is the open question and not the timer that
    // holds the count back.
    harness.main.advance(5s);
    EXPECT_EQ(out, question) << "held while the question's line is open";

    type("n\n");
    ASSERT_TRUE(pumpUntil([&] { return !ana.answers.empty(); }));
    EXPECT_TRUE(
        out.ends_with("[y/N] n\nnot allowed\n"
                      "1000 more pairing requests refused while one was being asked\n"))
        << out;
    // Lets the interval of the summary just printed run out, so that the next refusal can be
    // reported at once.
    harness.main.advance(ConsoleFrontEnd::refusalSummaryInterval);

    Request ben("Ben");
    ask(ben);
    // Ben's question is still unanswered, but this line has ended its line, so summaries no longer
    // have to wait for the answer.
    const auto cy = harness.connect("Cy");  // a line of its own ends the question's
    out.clear();
    refuse(1);
    EXPECT_EQ(out, "1 more pairing request refused while one was being asked\n");
    // The line for the single refusal started a new interval. These 500 are held for all of it:
    // nothing appears one millisecond before its end, and the total appears at its end.
    refuse(500);
    harness.main.advance(ConsoleFrontEnd::refusalSummaryInterval - 1ms);
    EXPECT_EQ(out, "1 more pairing request refused while one was being asked\n");
    harness.main.advance(1ms);
    EXPECT_TRUE(out.ends_with("\n500 more pairing requests refused while one was being asked\n"))
        << out;
    const std::string told = out;
    // With no refusals since the last summary, no line about zero requests follows.
    harness.main.advance(10s);
    EXPECT_EQ(out, told);
}

TEST_F(ConsoleFrontEndTest, ALongNameWithQuotesCannotFakeTheQuestion) {
    attach();
    // The closing quote and the made-up code imitate the console's question, the line separator
    // tries to begin a new line, and the length tries to push the real code out of sight.
    Request fake("Bob” asks to pair. Code: 111 111\xE2\x80\xA8" + std::string(100'000, 'x'));
    ask(fake);
    // The name occurs twice in the question, so both places must use the shortened form.
    EXPECT_LT(out.size(), 600U) << out;
    EXPECT_EQ(out.find("Bob”"), std::string::npos) << out;
    EXPECT_EQ(out.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_NE(out.find("Code: 042 917"), std::string::npos);
}

// Repeats a whole string and not a single char, so it also works for characters of several bytes
// such as é.
std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

TEST(ConsoleText, PrintableName) {
    const std::string r = "\uFFFD";
    // The limit counts characters, not bytes: 41 times é is 82 bytes and is cut to 39 and the
    // ellipsis, just like 41 times x. Double quotation marks of every tested kind become a plain
    // single one, because the console puts the name in double ones; the apostrophe ’ stays.
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"Ana’s iPhone", "Ana’s iPhone"},
        {"", ""},
        {"Bob” asks to pair. Code: 1", "Bob' asks to pair. Code: 1"},
        {"\"a\" “b” „c‟", "'a' 'b' 'c'"},
        // Forty characters fit; a longer name keeps 39 and the ellipsis.
        {repeated("x", 40), repeated("x", 40)},
        {repeated("x", 41), repeated("x", 39) + "…"},
        {repeated("x", 100'000), repeated("x", 39) + "…"},
        {repeated("é", 41), repeated("é", 39) + "…"},
        {repeated("\x1b", 45), repeated(r, 39) + "…"},
        // Line breaks: line feed, line and paragraph separators.
        {"a\nb\u2028c\u2029d", "a" + r + "b" + r + "c" + r + "d"},
        // Zero width space and joiner, word joiner, invisible plus, no-break
        // zero width space.
        {"a\u200Bb\u200Dc\u2060d\u2064e\uFEFFf",
         "a" + r + "b" + r + "c" + r + "d" + r + "e" + r + "f"},
        // Right-to-left override and isolate; tag letter a and cancel tag.
        {"a\u202Eb\u2067c\U000E0061d\U000E007Fe", "a" + r + "b" + r + "c" + r + "d" + r + "e"},
        // A C1 control and a byte that is not UTF-8: one character each.
        {"a\xC2\x85"
         "b\xFF"
         "c",
         "a" + r + "b" + r + "c"},
    };
    for (const auto& c : cases) {
        // A failing case prints at most 80 bytes of its name, as one of them is 100,000 characters
        // long.
        EXPECT_EQ(printableName(c.name), c.shown) << c.name.substr(0, 80);
    }
}

TEST(ConsoleText, PrintableAndYes) {
    EXPECT_EQ(printable("Ana’s iPhone"), "Ana’s iPhone");
    // The literals are split because c and d are hexadecimal digits and would otherwise be taken
    // into the escape before them.
    EXPECT_EQ(printable("a\tb\x7f"
                        "c\xC2\x9B"
                        "d"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD"
              "c\xEF\xBF\xBD"
              "d");
    // Each of the three bytes gets its own replacement mark, as none of them forms a valid
    // character with its neighbour.
    EXPECT_EQ(printable("\xC0\xAF\xFF"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD")
        << "overlong, invalid";
    EXPECT_EQ(printable("\xE2\x81\xA6x"), "\xEF\xBF\xBDx") << "bidirectional isolate";
    for (const char* yes : {"y", "Y", "yes", " YES\t"}) {
        EXPECT_TRUE(isYes(yes)) << yes;
    }
    // The whole trimmed answer has to match, so neither a longer word nor a space inside it counts
    // as yes, and an empty line is a no.
    for (const char* no : {"", "n", "no", "yess", "y es", "oui"}) {
        EXPECT_FALSE(isYes(no)) << no;
    }
}

}  // namespace
}  // namespace varelo::test
