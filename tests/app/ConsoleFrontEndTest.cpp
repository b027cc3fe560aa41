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
        console.reset();
        ::close(readEnd);
        if (writeEnd >= 0) {
            ::close(writeEnd);
        }
    }

    void attach() {
        console = ConsoleFrontEnd::attach(
            harness.model, ConsoleInput::create(loop, AsioReadableWatch::maker(io), readEnd),
            [this](std::string_view text) { out += text; });
    }
    void type(std::string_view text) {
        ASSERT_EQ(::write(writeEnd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void endInput() {
        ::close(writeEnd);
        writeEnd = -1;
    }
    // Runs the input's reads until the condition holds; false after 5 s.
    template <typename Condition>
    bool pumpUntil(Condition condition) {
        const auto limit = std::chrono::steady_clock::now() + 5s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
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
    void ask(Request& request) {
        harness.model->pairingRequested(request.request);
        harness.main.runPending();
    }

    AppHarness harness;
    MainLoopExecutor loop;
    asio::io_context& io = loop.context();
    int readEnd = -1;
    int writeEnd = -1;
    std::string out;
    std::shared_ptr<ConsoleFrontEnd> console;
};

TEST_F(ConsoleFrontEndTest, ALineForEachStateWorthOne) {
    harness.permissions->setAccessibility(Permission::denied);
    harness.model->requestAccessibility();
    attach();
    AppModel& model = *harness.model;
    model.serverStateChanged(RemoteServer::State::starting());
    model.serverStateChanged(RemoteServer::State::advertising(40123));
    model.serverStateChanged(RemoteServer::State::advertising(40123));
    model.serverStateChanged(RemoteServer::State::failed("avahi-daemon \x1b[2Jis gone"));
    model.serverStateChanged(RemoteServer::State::stopped());
    const auto ana = harness.connect("Ana");
    SecretKey secret;
    model.paired("ana-id", "Ana", secret);
    harness.disconnect(ana);
    harness.permissions->setAccessibility(Permission::granted);
    harness.main.advance(AppModel::permissionPollInterval);

    EXPECT_EQ(out,
              "key strokes cannot reach the desktop: no X display with the XTEST extension is "
              "reachable\n"
              "starting\n"
              "advertising on port 40123\n"
              "not visible on the network (avahi-daemon \xEF\xBF\xBD[2Jis gone)\n"
              "Ana connected\n"
              "paired with Ana\n"
              "Ana disconnected\n"
              "key strokes reach the desktop\n");
}

TEST_F(ConsoleFrontEndTest, TheQuestionShowsNameAndCodeAndYesAllows) {
    attach();
    Request ana("Ana's iPhone");
    ask(ana);
    EXPECT_EQ(out, "“Ana's iPhone” asks to pair. Code: 042 917\n" +
                       std::string(texts::pairingDetail) +
                       "\nAllow “Ana's iPhone” to control your presentations? [y/N] ");
    type(" Yes \n");
    ASSERT_TRUE(pumpUntil([&] { return !ana.answers.empty(); }));
    EXPECT_EQ(ana.answers, std::vector{PairingAnswer::allow});
    EXPECT_TRUE(out.ends_with("[y/N]  Yes \nallowed\n")) << out;
    EXPECT_FALSE(harness.model->pairingPrompt());
}

TEST_F(ConsoleFrontEndTest, OnlyAnAnswerTypedAfterTheQuestionCounts) {
    attach();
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
    harness.model->pairingCancelled(ana.request);
    EXPECT_TRUE(out.ends_with("[y/N] \nthe pairing request from “Ana” was withdrawn\n")) << out;
    const std::string shown = out;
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
    Request evil("Evil\x1b]0;owned\x07\nallowed\r\xE2\x80\xAEgnop");
    ask(evil);
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_EQ(out.find('\x07'), std::string::npos);
    EXPECT_EQ(out.find('\r'), std::string::npos);
    EXPECT_EQ(out.find("\xE2\x80\xAE"), std::string::npos);
    EXPECT_EQ(out.find("\nallowed"), std::string::npos);
}

TEST(ConsoleText, PrintableAndYes) {
    EXPECT_EQ(printable("Ana’s iPhone"), "Ana’s iPhone");
    EXPECT_EQ(printable("a\tb\x7f"
                        "c\xC2\x9B"
                        "d"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD"
              "c\xEF\xBF\xBD"
              "d");
    EXPECT_EQ(printable("\xC0\xAF\xFF"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD")
        << "overlong, invalid";
    EXPECT_EQ(printable("\xE2\x81\xA6x"), "\xEF\xBF\xBDx") << "bidirectional isolate";
    for (const char* yes : {"y", "Y", "yes", " YES\t"}) {
        EXPECT_TRUE(isYes(yes)) << yes;
    }
    for (const char* no : {"", "n", "no", "yess", "y es", "oui"}) {
        EXPECT_FALSE(isYes(no)) << no;
    }
}

}  // namespace
}  // namespace varelo::test
