// varelo-remote end to end: the program run as a user runs it, with a home
// of its own, against the real server on the loopback. Secrets go to the
// private file here (no keyring answers); RemoteCliKeyringTest covers the
// Secret Service, RemoteCliAvahiTest finding hosts by DNS-SD.

#include <gmock/gmock.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "OneShotCommand.h"
#include "remote/RemoteTesting.h"
#include "varelo/testing/TestFiles.h"

namespace varelo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class RemoteCliTest : public ::testing::Test {
protected:
    void pairUser() { pairThroughCli(user, host, host.address()); }

    TestHost host;
    CliUser user;
};

TEST_F(RemoteCliTest, PairingShowsTheHostsCodeAndKeepsWhatItNeedsPrivately) {
    const std::string shown = pairThroughCli(user, host, host.address());
    EXPECT_THAT(
        shown, ::testing::MatchesRegex("Pairing with 127.0.0.1:[0-9]+...\nCode: [0-9]{3} [0-9]{3}\n"
                                       "Does the host show the same code\\? \\[y/N\\] "
                                       "Waiting for the host to approve...\n"
                                       "No keyring answers: the secret is kept in .*/secrets.json, "
                                       "readable by this user only.\n"
                                       "Paired with Stage Laptop.\n"));

    const auto record = host.record();
    ASSERT_EQ(record.names.size(), 1u);
    EXPECT_THAT(record.names.begin()->second, ::testing::EndsWith(" (varelo-remote)"));
    // Resumed once to prove the host kept its copy.
    EXPECT_EQ(record.connected, 1);

    for (const auto& file : {user.configFolder() / "identity.json",
                             user.configFolder() / "hosts.json", user.secretsFile()}) {
        EXPECT_EQ(modeOf(file), 0600u) << file;
    }
    EXPECT_THAT(readText(user.configFolder() / "identity.json"),
                HasSubstr(record.names.begin()->first));
    EXPECT_THAT(readText(user.configFolder() / "hosts.json"), HasSubstr(TestHost::hostID));
    EXPECT_THAT(readText(user.configFolder() / "hosts.json"), HasSubstr(host.address()));
}

TEST_F(RemoteCliTest, EveryCommandReachesTheHostAsItsMessage) {
    pairUser();
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> received;
    };
    const std::vector<Case> cases{
        {{"next"}, {R"({"slide":{"_0":"next"}})"}},
        {{"previous"}, {R"({"slide":{"_0":"previous"}})"}},
        {{"first"}, {R"({"slide":{"_0":"first"}})"}},
        {{"last"}, {R"({"slide":{"_0":"last"}})"}},
        {{"start"}, {R"({"slide":{"_0":"startFromBeginning"}})"}},
        {{"start-current"}, {R"({"slide":{"_0":"startFromCurrent"}})"}},
        {{"end"}, {R"({"slide":{"_0":"end"}})"}},
        {{"goto", "12"}, {R"({"goToSlide":{"_0":12}})"}},
        // Held until the input ends, which here is at once.
        {{"blank", "black"}, {R"({"blank":{"_0":"black"}})", R"({"blank":{"_0":"none"}})"}},
        {{"blank", "none"}, {R"({"blank":{"_0":"none"}})"}},
        {{"clear"}, {R"({"clearDrawings":{}})"}},
        {{"display", "2"}, {R"({"selectDisplay":{"_0":2}})"}},
        {{"display", "left"}, {R"({"selectDisplay":{"_0":1}})"}},
        {{"display", "Ri"}, {R"({"selectDisplay":{"_0":2}})"}},
        {{"setapp", "impress"}, {R"({"setApp":{"_0":"impress"}})"}},
        {{"setapp", "auto"}, {R"({"setApp":{}})"}},
        {{"--host", "Stage Laptop", "pointer", "spotlight", "0.5", "0.25", "--color", "green",
          "--hold", "0"},
         {R"({"pointerStart":{"style":{"tool":"spotlight","color":"green","size":1,"trail":false},"x":0.5,"y":0.25}})",
          R"({"pointerEnd":{}})"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const std::size_t before = host.record().received.size();
        const auto result = user.run(c.args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        // The command waited for the host to have read it before it left.
        const auto received = host.record().received;
        EXPECT_THAT(std::vector(received.begin() + static_cast<long>(before), received.end()),
                    ElementsAreArray(c.received));
    }
}

// The host shows its screen again once no phone is connected: a command
// that blanks it or points at it stays connected until let go.
TEST_F(RemoteCliTest, BlankAndPointerStayUntilLetGo) {
    pairUser();
    const auto receivedSince = [&](std::size_t before) {
        const auto received = host.record().received;
        return std::vector(received.begin() + static_cast<long>(before), received.end());
    };
    struct Case {
        std::vector<std::string> args;
        std::string hint;
        std::string letGo;  // written to the terminal
        std::vector<std::string> received;
    };
    const std::vector<Case> cases{
        {{"blank", "black"},
         "The screen stays black until you press Enter.\n",
         "\n",
         {R"({"blank":{"_0":"black"}})", R"({"blank":{"_0":"none"}})"}},
        {{"pointer", "laser", "0.5", "0.5"},
         "The laser stays on the screen until you press Enter.\n",
         "\x03",  // Ctrl-C
         {R"({"pointerStart":{"style":{"tool":"laser","color":"red","size":1,"trail":false},"x":0.5,"y":0.5}})",
          R"({"pointerEnd":{}})"}},
        {{"pointer", "pen", "0", "0", "--hold", "600"},
         "The pen stays on the screen for 600 seconds, or until you press Enter.\n",
         "\n",
         {R"({"pointerStart":{"style":{"tool":"pen","color":"red","size":1,"trail":false},"x":0,"y":0}})",
          R"({"pointerEnd":{}})"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const std::size_t before = host.record().received.size();
        const int disconnected = host.record().disconnected;
        CliProcess held(user, c.args, CliProcess::Input::terminal);
        ASSERT_TRUE(held.waitForOutput(c.hint)) << held.out();
        EXPECT_EQ(receivedSince(before), std::vector(c.received.begin(), c.received.end() - 1));
        EXPECT_EQ(host.record().disconnected, disconnected);
        held.write(c.letGo);
        ASSERT_TRUE(held.waitForExit());
        const auto result = held.finish();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(receivedSince(before), c.received);
    }

    SCOPED_TRACE("standard input that is not a terminal holds until it ends");
    const std::size_t before = host.record().received.size();
    CliProcess held(user, {"blank", "white"});
    ASSERT_TRUE(host.waitFor([&](const auto& r) { return r.received.size() == before + 1; }));
    held.write("\n");  // a line is no Enter here
    // Past the wait for a notice, the command holds: still connected.
    std::this_thread::sleep_for(remote::OneShotCommand::noticeWait +
                                std::chrono::milliseconds(400));
    EXPECT_EQ(host.record().received.size(), before + 1);
    const auto result = held.finish();  // closes the input
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(receivedSince(before),
                ElementsAre(R"({"blank":{"_0":"white"}})", R"({"blank":{"_0":"none"}})"));
}

TEST_F(RemoteCliTest, PingAndStatusShowWhatTheHostSays) {
    pairUser();
    const auto ping = user.run({"ping"});
    EXPECT_EQ(ping.status, 0) << ping.err;
    EXPECT_THAT(ping.out, ::testing::MatchesRegex("pong from Stage Laptop in [0-9.]+ ms\n"));

    const auto status = user.run({"status"});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_EQ(status.out,
              "host: Stage Laptop (linux, version 0.1.0)\n"
              "  display 1: LEFT, 1920x1080, main, presenting\n"
              "  display 2: RIGHT, 1920x1080\n"
              "status: LibreOffice Impress, playing, slide 1 of 12\n");
}

TEST_F(RemoteCliTest, WatchPrintsEachHostMessageAsItArrivesUntilInterrupted) {
    pairUser();
    CliProcess watch(user, {"watch"});
    ASSERT_TRUE(watch.waitForOutput("status: LibreOffice Impress, playing, slide 1 of 12\n"))
        << watch.out();
    EXPECT_THAT(watch.out(), StartsWith("host: Stage Laptop (linux, version 0.1.0)\n"));

    PresentationStatus status = host.status;
    status.slide = 3;
    status.slideCount = 24;
    status.blank = BlankScreen::black;
    status.notes = "Thank the organisers\n\nThen the \x1b[2Jnumbers";
    host.sendToAll(ServerMessage{ServerMessage::Status{status}});
    host.sendToAll(ServerMessage{ServerMessage::Notice{"The magnifier needs screen recording."}});
    ASSERT_TRUE(watch.waitForOutput("The magnifier needs screen recording.\n")) << watch.out();
    // A control character from the host never reaches the terminal.
    EXPECT_THAT(watch.out(), HasSubstr("status: LibreOffice Impress, playing, slide 3 of 24, "
                                       "blanked black\n"
                                       "  notes:\n"
                                       "    Thank the organisers\n"
                                       "\n"
                                       "    Then the \xEF\xBF\xBD[2Jnumbers\n"));

    watch.signal(SIGINT);
    const auto result = watch.finish();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(host.waitFor([](const auto& r) { return r.disconnected == 2; }));
}

TEST_F(RemoteCliTest, LinesFromAPipeAreCommandsCarriedOutInTurn) {
    pairUser();
    const auto result = user.run({}, "next\n# a comment\ngoto 4\nbogus\n\nblank white\nping\n");
    EXPECT_EQ(result.status, 1);  // one line could not be used
    EXPECT_THAT(result.err, HasSubstr("varelo-remote: line 4: unknown command 'bogus'\n"));
    EXPECT_THAT(result.out, HasSubstr("host: Stage Laptop"));
    EXPECT_THAT(result.out, ::testing::ContainsRegex("pong in [0-9.]+ ms\n"));
    const auto received = host.record().received;
    EXPECT_THAT(std::vector(received.end() - 3, received.end()),
                ElementsAre(R"({"slide":{"_0":"next"}})", R"({"goToSlide":{"_0":4}})",
                            R"({"blank":{"_0":"white"}})"));
}

// The settings a program in raw mode changes, as they were.
void expectTerminalRestored(const CliProcess& process) {
    const termios before = process.originalTerminal();
    const termios after = process.terminalNow();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_TRUE(after.c_lflag & ICANON);
    EXPECT_TRUE(after.c_lflag & ECHO);
}

TEST_F(RemoteCliTest, KeysOnATerminalDriveThePresentationAndTheTerminalIsGivenBack) {
    pairUser();
    const std::size_t before = host.record().received.size();
    CliProcess keys(user, {}, CliProcess::Input::terminal);
    ASSERT_TRUE(keys.waitForOutput("q quits.\n")) << keys.out();
    EXPECT_FALSE(keys.terminalNow().c_lflag & ICANON);
    // Right, space, left, Home, End, b; an unknown key and Escape do nothing.
    keys.write("\x1b[C \x1b[D\x1b[H\x1b[Fx\x1b[15~b");
    ASSERT_TRUE(host.waitFor([&](const auto& r) { return r.received.size() == before + 6; }));
    ASSERT_TRUE(keys.waitForOutput("Stage Laptop: slide 1 of 12, playing")) << keys.out();

    PresentationStatus blanked = host.status;
    blanked.blank = BlankScreen::black;
    host.sendToAll(ServerMessage{ServerMessage::Status{blanked}});
    ASSERT_TRUE(keys.waitForOutput("blanked black"));
    keys.write("b");  // shows the screen again
    keys.write("q");
    ASSERT_TRUE(keys.waitForExit());
    expectTerminalRestored(keys);  // while the terminal is still there
    const auto result = keys.finish();
    EXPECT_EQ(result.status, 0) << result.err;
    const auto received = host.record().received;
    EXPECT_THAT(std::vector(received.begin() + static_cast<long>(before), received.end()),
                ElementsAre(R"({"slide":{"_0":"next"}})", R"({"slide":{"_0":"next"}})",
                            R"({"slide":{"_0":"previous"}})", R"({"slide":{"_0":"first"}})",
                            R"({"slide":{"_0":"last"}})", R"({"blank":{"_0":"black"}})",
                            R"({"blank":{"_0":"none"}})"));
}

TEST_F(RemoteCliTest, CtrlCLeavesTheKeysAndGivesTheTerminalBack) {
    pairUser();
    CliProcess keys(user, {}, CliProcess::Input::terminal);
    ASSERT_TRUE(keys.waitForOutput("q quits.\n")) << keys.out();
    keys.write("\x03");  // the terminal turns it into SIGINT
    ASSERT_TRUE(keys.waitForExit());
    expectTerminalRestored(keys);
    EXPECT_EQ(keys.finish().status, 0);
}

TEST_F(RemoteCliTest, ANoticeThatAnswersACommandIsShownAndFailsIt) {
    pairUser();
    const std::string notice =
        "Open your presentation in Impress, Google Slides or a PDF viewer on this computer, then "
        "try again.";
    host.onMessage([&](const ClientMessage& message, const RemotePeer& peer) {
        if (message.as<ClientMessage::Slide>()) {
            peer.send(ServerMessage{ServerMessage::Notice{notice}});
        }
    });
    const auto result = user.run({"next"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, notice + "\n");
    EXPECT_EQ(user.run({"goto", "2"}).status, 0);  // no notice: done
}

TEST_F(RemoteCliTest, FailuresAUserCanMeetAreSaidInWords) {
    const auto notPaired = user.run({"next"});
    EXPECT_EQ(notPaired.status, 1);
    EXPECT_THAT(notPaired.err,
                StartsWith("varelo-remote: not paired with any host; run varelo-remote pair"));
    EXPECT_THAT(user.run({"pair", "no-such-host.invalid:5000"}).err,
                HasSubstr("host not found: no-such-host.invalid:5000\n"));

    pairUser();
    EXPECT_EQ(user.run({"--host", "Nowhere", "next"}).err,
              "varelo-remote: host not found: Nowhere\n");
    EXPECT_EQ(user.run({"display", "7"}).err,
              "varelo-remote: Stage Laptop has no display 7; its displays: 1 (LEFT), 2 (RIGHT)\n");
}

// Gives the paired host a secret other than the one it keeps for us.
void replaceKeptSecrets(const CliUser& user) {
    auto file = nlohmann::json::parse(readText(user.secretsFile()));
    for (auto& [service, accounts] : file.items()) {
        for (auto& [account, item] : accounts.items()) {
            item["secret"] = "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=";
        }
    }
    writeText(user.secretsFile(), file.dump());
}

// What a person reads when a command cannot do what was asked, each case
// on a host and a user of its own.
TEST(RemoteCli, WhatThePersonIsToldWhenACommandCannotBeDone) {
    struct Case {
        std::string what;
        bool paired;
        std::function<void(TestHost&, CliUser&)> arrange;
        std::vector<std::string> args;  // "HOST": the host's address
        std::string input;
        int status;
        std::string err;  // "HOST": the host's address
        std::vector<std::string> received;
    };
    const auto nothing = [](TestHost&, CliUser&) {};
    const std::vector<Case> cases{
        {"a slip of the fingers",
         false,
         nothing,
         {"stauts"},
         "",
         2,
         "varelo-remote: unknown command 'stauts'; did you mean 'status'?\n"
         "Run 'varelo-remote --help' to see the commands.\n",
         {}},
        {"a slide past the end",
         true,
         nothing,
         {"goto", "99"},
         "",
         1,
         "varelo-remote: there is no slide 99: this presentation has 12 slides\n",
         {}},
        {"any slide while the count is unknown",
         true,
         [](TestHost& host, CliUser&) { host.status.slideCount.reset(); },
         {"goto", "99"},
         "",
         0,
         "",
         {R"({"goToSlide":{"_0":99}})"}},
        {"pairing switched off on the host",
         false,
         [](TestHost& host, CliUser&) { host.setAllowsPairing(false); },
         {"pair", "HOST"},
         "",
         1,
         "varelo-remote: this computer is not accepting new phones (pairing is switched off in "
         "Varelo's menu)\n",
         {}},
        {"the host's user says no",
         false,
         [](TestHost& host, CliUser&) { host.answerPairings(PairingAnswer::deny); },
         {"pair", "HOST"},
         "y\n",
         1,
         "varelo-remote: the pairing was declined on the computer\n",
         {}},
        {"the host forgot this computer",
         true,
         [](TestHost& host, CliUser&) { host.forget(host.record().names.begin()->first); },
         {"next"},
         "",
         1,
         "varelo-remote: Stage Laptop no longer knows this computer (it was removed from the "
         "paired phones); pair again with: varelo-remote pair HOST\n",
         {}},
        {"the host keeps another secret",
         true,
         [](TestHost&, CliUser& user) { replaceKeptSecrets(user); },
         {"next"},
         "",
         1,
         "varelo-remote: Stage Laptop did not prove that it holds this computer's secret (it was "
         "paired anew, or it is another host); pair again with: varelo-remote pair HOST\n",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestHost host;
        CliUser user;
        if (c.paired) {
            pairThroughCli(user, host, host.address());
        }
        c.arrange(host, user);
        const auto withHost = [&](std::string text) {
            if (const auto at = text.find("HOST"); at != std::string::npos) {
                text.replace(at, 4, host.address());
            }
            return text;
        };
        std::vector<std::string> args;
        std::transform(c.args.begin(), c.args.end(), std::back_inserter(args), withHost);
        const std::size_t before = host.record().received.size();
        const auto result = user.run(args, c.input);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, withHost(c.err));
        const auto received = host.record().received;
        EXPECT_THAT(std::vector(received.begin() + static_cast<long>(before), received.end()),
                    ElementsAreArray(c.received));
    }
}

TEST(RemoteCli, AHostThatIsGoneRefusesTheConnection) {
    CliUser user;
    std::string address;
    {
        TestHost host;
        address = host.address();
        pairThroughCli(user, host, address);
    }
    const auto result = user.run({"next"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "varelo-remote: connection refused by " + address + "; is Varelo running there?\n");
}

// A host that quits and starts again at the same address: watch and both
// interactive modes say that they reconnect, and carry on once it is back.
TEST(RemoteCli, WatchAndTheInteractiveModesCarryOnWhenTheHostComesBack) {
    CliUser user;
    auto host = std::make_unique<TestHost>();
    const std::uint16_t port = host->port();
    pairThroughCli(user, *host, host->address());
    CliProcess watch(user, {"watch"});
    CliProcess lines(user, {});
    CliProcess keys(user, {}, CliProcess::Input::terminal);
    ASSERT_TRUE(watch.waitForOutput("slide 1 of 12\n")) << watch.out();
    ASSERT_TRUE(lines.waitForOutput("slide 1 of 12\n")) << lines.out();
    ASSERT_TRUE(keys.waitForOutput("q quits.\n")) << keys.out();
    ASSERT_TRUE(host->waitFor([](const auto& r) { return r.connected == 4; }));

    const auto secrets = host->record().secrets;
    host.reset();
    // Gone, not just closing the connections: nothing listens any more. (A
    // host that stays listening closed them on purpose, and is not dialled
    // again.) The other two find that out as quickly; a moment more for
    // them on a busy machine.
    ASSERT_TRUE(keys.waitForOutput("Stage Laptop: reconnecting...")) << keys.out();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    host = std::make_unique<TestHost>(TestHost::Advertising::immediate, port);
    host->keepPairings(secrets);
    ASSERT_EQ(host->port(), port);
    // Dialled again within the first waits; keys count again once the status
    // line is back.
    ASSERT_TRUE(host->waitFor([](const auto& r) { return r.connected == 3; }));
    ASSERT_TRUE(keys.waitForOutput("Stage Laptop: slide 1 of 12, playing",
                                   keys.out().find("Stage Laptop: reconnecting...")))
        << keys.out();

    lines.write("goto 3\n");
    keys.write("n");
    ASSERT_TRUE(host->waitFor([](const auto& r) { return r.received.size() == 2; }));
    EXPECT_THAT(
        host->record().received,
        ::testing::UnorderedElementsAre(R"({"goToSlide":{"_0":3}})", R"({"slide":{"_0":"next"}})"));
    host->sendToAll(ServerMessage{ServerMessage::Notice{"Back on stage."}});
    ASSERT_TRUE(watch.waitForOutput("Back on stage.\n")) << watch.out();

    const std::string told =
        "varelo-remote: connection lost[^\n]*; reconnecting\\.\\.\\.\n"
        "varelo-remote: reconnected to Stage Laptop\n";
    const auto carried = lines.finish();
    EXPECT_EQ(carried.status, 0);
    EXPECT_THAT(carried.err, ::testing::MatchesRegex(told));
    keys.write("q");
    ASSERT_TRUE(keys.waitForExit()) << keys.out();
    const auto pressed = keys.finish();
    EXPECT_EQ(pressed.status, 0);
    EXPECT_THAT(pressed.err, ::testing::MatchesRegex(told));

    // Gone for good: Ctrl-C still ends the wait for it.
    host.reset();
    watch.signal(SIGINT);
    ASSERT_TRUE(watch.waitForExit());
    const auto watched = watch.finish();
    EXPECT_EQ(watched.status, 0);
    EXPECT_THAT(watched.err, ::testing::StartsWith("varelo-remote: connection lost"));
    EXPECT_THAT(watched.err, ::testing::HasSubstr("varelo-remote: reconnected to Stage Laptop\n"));
}

// The host's user disconnecting this computer means it: a host that still
// listens is not dialled again.
TEST_F(RemoteCliTest, AConnectionTheHostEndsOnPurposeIsNotDialledAgain) {
    pairUser();
    CliProcess watch(user, {"watch"});
    ASSERT_TRUE(watch.waitForOutput("slide 1 of 12\n")) << watch.out();
    host.disconnect(host.record().names.begin()->first);
    ASSERT_TRUE(watch.waitForExit());
    const auto result = watch.finish();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "varelo-remote: Stage Laptop ended the connection\n");
    EXPECT_EQ(host.record().connected, 2);  // the pairing's resume, and watch
}

TEST_F(RemoteCliTest, APairingTurnedAwaySaysByWhom) {
    {
        SCOPED_TRACE("our user does not confirm the code");
        CliProcess pairing(user, {"pair", host.address()});
        ASSERT_TRUE(pairing.waitForOutput("[y/N] "));
        pairing.write("n\n");
        const auto result = pairing.finish();
        EXPECT_EQ(result.status, 1);
        EXPECT_THAT(result.err, HasSubstr("pairing cancelled"));
    }
    {
        SCOPED_TRACE("the input ends at the question");
        const auto result = user.run({"pair", host.address()});
        EXPECT_EQ(result.status, 1);
        EXPECT_THAT(result.err, HasSubstr("pairing cancelled"));
    }
    {
        SCOPED_TRACE("the host's user declines while ours still looks at the code");
        CliProcess pairing(user, {"pair", host.address()});
        ASSERT_TRUE(pairing.waitForOutput("[y/N] "));
        ASSERT_TRUE(host.waitFor([](const auto& r) { return r.requests.size() == 3; }));
        host.record().requests.back()->respond(PairingAnswer::deny);
        ASSERT_TRUE(pairing.waitForExit());  // while the question is still open
        const auto result = pairing.finish();
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "varelo-remote: the pairing was declined on the computer\n");
    }
    EXPECT_TRUE(host.record().secrets.empty());
    EXPECT_FALSE(std::filesystem::exists(user.configFolder() / "hosts.json"));
}

}  // namespace
}  // namespace varelo::test
