// Sessions end to end: the real server on loopback, phones built from the
// real client handshake, the queue's timers on a manual clock.

#include <gmock/gmock.h>

#include <cmath>
#include <thread>

#include "link/ServerTesting.h"
#include "varelo/link/KeyPair.h"
#include "varelo/link/PairingRequest.h"
#include "varelo/link/RemotePeer.h"
#include "varelo/link/SecureChannel.h"
#include "varelo/protocol/Json.h"

using namespace std::chrono_literals;

namespace varelo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using M = HandshakeMessage;

ClientMessage slide(SlideCommand command) {
    return {ClientMessage::Slide{command}};
}
// The server answers a ping itself, so the pong that comes back also tells a test that the
// messages sent before it have been handled.
const ClientMessage ping{ClientMessage::Ping{}};

// Starts a server before each test and offers checks on what it reported and when it closed. The
// queue's clock moves only when a test advances it, while the sockets are real, so tests wait for
// network effects with runUntil and reach timeouts by moving the clock. A TestPhone built from a
// ClientHandshake speaks the protocol properly; one built from nullopt sends just what the test
// hands it.
class ServerSessionTest : public ServerTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startServer()); }

    // Only the lines after the server's state reports.
    std::vector<std::string> reports() const {
        std::vector<std::string> lines;
        for (const auto& line : delegate->lines) {
            if (line.rfind("state ", 0) != 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // The host's handshake answer arrived, then the connection closed exactly
    // half a second later on the queue's clock.
    void expectClosedHalfASecondAfter(TestPhone& phone) {
        // Call this as soon as the answer has arrived, before the clock is moved again: the start
        // is taken from now(), which stands still until a test advances it. The pump lets a close
        // that came too early show itself, then 499 ms must pass without a close and one more
        // millisecond must bring it, 500 ms in all.
        const TimePoint answered = queue.now();
        pump();
        EXPECT_FALSE(phone.closed) << "closed before the half second";
        advance(499ms);
        EXPECT_FALSE(phone.closed) << "closed before the half second";
        queue.advance(1ms);
        ASSERT_TRUE(runUntil([&] { return phone.closed; }));
        EXPECT_EQ(phone.closedAt - answered, 500ms);
    }
};

TEST_F(ServerSessionTest, ResumedPhoneIsReportedItsMessagesArriveInOrderAndPingIsAnswered) {
    auto phone = connectedPhone("A");
    EXPECT_THAT(reports(), ElementsAre("connected A"));
    ASSERT_EQ(delegate->peers.size(), 1u);
    EXPECT_EQ(delegate->peers[0]->deviceName(), "Phone A");

    phone->send(slide(SlideCommand::next));
    phone->send(ClientMessage{ClientMessage::GoToSlide{12}});
    // The ping sits among reported messages to show that it is answered with a pong and not passed
    // on to the delegate.
    phone->send(ping);
    phone->send(ClientMessage{ClientMessage::Blank{BlankScreen::black}});
    // Four reports are the connection and three messages. Reports and pong travel separate ways,
    // so the wait needs both.
    ASSERT_TRUE(runUntil([&] { return reports().size() == 4 && phone->messages.size() == 1; }));

    EXPECT_THAT(reports(), ElementsAre("connected A", R"(received A {"slide":{"_0":"next"}})",
                                       R"(received A {"goToSlide":{"_0":12}})",
                                       R"(received A {"blank":{"_0":"black"}})"));
    EXPECT_EQ(phone->messages[0], ServerMessage{ServerMessage::Pong{}});
}

// While the main thread is busy, a newer pointer move takes the place of
// the one waiting for it, but never crosses another message; a move that the
// main thread has taken is not touched again. A pen's moves all arrive.
TEST_F(ServerSessionTest, WaitingMovesCoalesceWithoutOvertakingOtherMessages) {
    auto move = [](double x) { return ClientMessage{ClientMessage::PointerMove{x, 0.5}}; };
    auto start = [](PointerTool tool) {
        return ClientMessage{ClientMessage::PointerStart{{tool, PointerColor::red, 1, true}, 0, 0}};
    };
    const ClientMessage blank{ClientMessage::Blank{BlankScreen::black}};
    const ClientMessage end{ClientMessage::PointerEnd{}};
    auto line = [](const ClientMessage& message) {
        return "received A " + encode(message).value();
    };
    auto phone = connectedPhone("A");
    // The phone's messages, then a ping whose pong says the queue has seen
    // them all; the main thread then runs.
    auto deliver = [&](const std::vector<ClientMessage>& messages) {
        const std::size_t pongs = phone->messages.size();
        for (const auto& message : messages) {
            phone->send(message);
        }
        phone->send(ping);
        // runLinkUntil leaves the main thread's work waiting, which is what lets moves pile up and
        // merge; runUntil would run it.
        ASSERT_TRUE(runLinkUntil([&] { return phone->messages.size() > pongs; }));
    };

    deliver({start(PointerTool::laser), move(0.1), move(0.2), blank, move(0.3), move(0.4), end,
             move(0.5), move(0.6)});
    // Nine messages give six reports: the laser start, 0.2 in place of 0.1, the blank, 0.4 in
    // place of 0.3, the end, and 0.6 in place of 0.5.
    EXPECT_EQ(main.queued(), 6u);  // one report per message, and one per run of moves
    main.runPending();
    deliver({move(0.7)});
    main.runPending();  // taken
    // 0.7 has been delivered, so 0.8 opens a new report and 0.9 then replaces it; 0.7 still
    // appears in the result.
    deliver({move(0.8), move(0.9)});
    // After a pen start the moves are not merged, so these five messages are reported one by one.
    deliver({start(PointerTool::pen), move(0.1), move(0.2), move(0.3), end});
    main.runPending();

    EXPECT_THAT(reports(),
                ElementsAre("connected A", line(start(PointerTool::laser)), line(move(0.2)),
                            line(blank), line(move(0.4)), line(end), line(move(0.6)),
                            line(move(0.7)), line(move(0.9)), line(start(PointerTool::pen)),
                            line(move(0.1)), line(move(0.2)), line(move(0.3)), line(end)));
}

TEST_F(ServerSessionTest, PeerSendReachesThePhoneInOrderAndAnUnwritableMessageIsDropped) {
    auto phone = connectedPhone("A");
    const auto& peer = delegate->peers.at(0);

    const ServerMessage first{ServerMessage::Notice{"Slides are ready."}};
    // JSON has no NaN: this one cannot be written and goes nowhere.
    ServerMessage::Welcome unwritable;
    // The NaN sits inside an otherwise ordinary welcome, so the failure comes when the message is
    // encoded, not when it is built.
    unwritable.info.displays.push_back(DisplayInfo{1, "Projector", std::nan(""), 1080, false});
    const ServerMessage last{ServerMessage::Status{PresentationStatus{}}};
    peer->send(first);
    peer->send(ServerMessage{unwritable});
    peer->send(last);
    // Messages keep their order, so once last has arrived the unwritable one has been dealt with.
    ASSERT_TRUE(runUntil([&] { return phone->messages.size() == 2; }));
    EXPECT_THAT(phone->messages, ElementsAre(first, last));
    EXPECT_FALSE(phone->closed);
}

// Both orders of the phone's confirmation and the user's approval; then the
// phone resumes with its new secret.
TEST_F(ServerSessionTest, PairingCompletesInEitherOrderAndThePhoneThenResumes) {
    // Each round uses its own identifier, so the second cannot profit from the secret stored by
    // the first.
    for (const bool phoneFirst : {true, false}) {
        SCOPED_TRACE(phoneFirst ? "phone confirms first" : "user approves first");
        const std::string id = phoneFirst ? "P1" : "P2";
        delegate->lines.clear();
        auto phone = pairingPhone(id, "Ana's phone");
        const auto request = delegate->requests.back();
        EXPECT_EQ(request->code(), *phone->code);
        EXPECT_THAT(reports(), ElementsAre("pairingRequested Ana's phone " + *phone->code));

        if (phoneFirst) {
            phone->confirm(PairingAnswer::allow);
            pump();
            EXPECT_FALSE(phone->secret) << "accepted before the user approved";
            request->respond(PairingAnswer::allow);
        } else {
            request->respond(PairingAnswer::allow);
            pump();
            EXPECT_FALSE(phone->secret) << "accepted before the phone confirmed";
            phone->confirm(PairingAnswer::allow);
        }
        ASSERT_TRUE(runUntil([&] { return phone->secret.has_value(); }));
        ASSERT_NO_FATAL_FAILURE(expectClosedHalfASecondAfter(*phone));
        EXPECT_FALSE(phone->failure);
        EXPECT_THAT(reports(), ElementsAre("pairingRequested Ana's phone " + *phone->code,
                                           "paired " + id + " Ana's phone"));
        ASSERT_TRUE(storedSecret(id));
        EXPECT_EQ(*storedSecret(id), *phone->secret);

        // The new connection resumes with what the pairing stored. The pairing connection has
        // closed by now, and that close must not count as a cancelled request.
        auto resumed = connectedPhone(id);
        EXPECT_EQ(reports().back(), "connected " + id);
        EXPECT_THAT(delegate->cancelled, IsEmpty());
        // Destroying the phone drops its connection; waiting for the report keeps it from landing
        // among the next round's lines.
        resumed.reset();
        ASSERT_TRUE(runUntil([&] { return reports().back() == "disconnected " + id; }));
    }
}

TEST_F(ServerSessionTest, UserRefusalRejectsAndClosesWithoutACancellation) {
    auto phone = pairingPhone("P", "Ana's phone");
    phone->confirm(PairingAnswer::allow);
    delegate->requests.back()->respond(PairingAnswer::deny);
    ASSERT_TRUE(runUntil([&] { return phone->rejected.has_value(); }));
    EXPECT_EQ(*phone->rejected, RejectReason::denied);
    ASSERT_NO_FATAL_FAILURE(expectClosedHalfASecondAfter(*phone));
    EXPECT_THAT(reports(), ElementsAre("pairingRequested Ana's phone " + *phone->code));
}

// Refusals the phone is told about: one reject frame, then the close half a
// second later; nothing reaches the delegate.
TEST_F(ServerSessionTest, RefusalsSendOneRejectThenCloseHalfASecondLater) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<TestPhone>()> dial;
        RejectReason reason;
    };
    const std::vector<Case> cases{
        {"version mismatch",
         [&] {
             auto phone = this->phone(std::nullopt);
             // The 31-byte key is wrong as well. A reject instead of a close without a word shows
             // that the version is looked at first, since a short key in version 1 gets no answer.
             phone->sendHandshake(M{ClientHello{2, ClientHello::Mode::resume, "V", "Phone",
                                                Bytes(31, 7), Bytes(32, 1)}});
             return phone;
         },
         RejectReason::versionMismatch},
        {"unknown device",
         [&] {
             auto phone = this->phone(
                 ClientHandshake::resume({"stranger", "Phone"}, hostID, SecretKey::random()));
             phone->hello();
             return phone;
         },
         RejectReason::unknownDevice},
        {"pairing switched off",
         [&] {
             // The flag stays off for the rest of the test. The earlier cases are not pairings, so
             // it does not matter to them, but a pairing case added after this one would be denied
             // too.
             pairingAllowed = false;
             auto phone = this->phone(ClientHandshake::pair({"N", "Phone"}, hostID));
             phone->hello();
             return phone;
         },
         RejectReason::denied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto phone = c.dial();
        ASSERT_TRUE(runUntil([&] { return !phone->handshakeMessages.empty(); }));
        EXPECT_THAT(phone->handshakeMessages, ElementsAre(M{M::Reject{c.reason}}));
        ASSERT_NO_FATAL_FAILURE(expectClosedHalfASecondAfter(*phone));
        EXPECT_EQ(phone->handshakeMessages.size(), 1u);
    }
    EXPECT_THAT(reports(), IsEmpty());
}

// Whatever does not read or check out ends the connection at once, on no
// timer, with nothing sent back.
TEST_F(ServerSessionTest, BadHandshakeInputClosesAtOnceWithoutAWord) {
    // Makes K a known device, so that its resume hellos are answered and the fault under test is
    // the one that follows.
    knownDevice("K");
    const KeyPair key = KeyPair::generate();
    const Bytes phoneKey(key.publicKey().begin(), key.publicKey().end());
    const auto hello = [&](ClientHello::Mode mode, Bytes keyBytes) {
        return M{ClientHello{1, mode, "K", "Phone", std::move(keyBytes), Bytes(32, 1)}};
    };
    // Sends the message once the host has answered the hello.
    const auto afterAnswer = [&](TestPhone& p, ClientHello::Mode mode, Bytes keyBytes,
                                 const M& next) {
        // Waits for the host's answer before sending next, so the fault hits a handshake in its
        // second stage. A failed wait returns only from this lambda; the ASSERT_NO_FATAL_FAILURE
        // around misbehave in the loop stops the test as well.
        p.sendHandshake(hello(mode, std::move(keyBytes)));
        ASSERT_TRUE(runUntil([&] { return !p.handshakeMessages.empty(); }));
        p.sendHandshake(next);
    };
    struct Case {
        const char* name;
        std::function<void(TestPhone&)> misbehave;
        std::size_t answers;  // handshake messages the phone got before the close
    };
    const std::vector<Case> cases{
        {"not JSON",
         [](TestPhone& p) {
             p.sendFrame({'h', 'i'});
         },
         0},
        {"an empty frame", [](TestPhone& p) { p.sendFrame({}); }, 0},
        {"a host's message", [](TestPhone& p) { p.sendHandshake(M{M::PairReveal{Bytes(32, 1)}}); },
         0},
        {"a key of 31 bytes",
         [&](TestPhone& p) { p.sendHandshake(hello(ClientHello::Mode::pair, Bytes(31, 7))); }, 0},
        {"a wrong resume proof",
         [&](TestPhone& p) {
             afterAnswer(p, ClientHello::Mode::resume, phoneKey, M{M::ClientFinish{Bytes(32, 0)}});
         },
         1},
        {"a second hello",
         [&](TestPhone& p) {
             afterAnswer(p, ClientHello::Mode::resume, phoneKey,
                         hello(ClientHello::Mode::resume, phoneKey));
         },
         1},
        {"a key without a shared secret",
         [&](TestPhone& p) {
             afterAnswer(p, ClientHello::Mode::pair, Bytes(32, 0), M{M::PairNonce{Bytes(32, 2)}});
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto phone = this->phone(std::nullopt);
        ASSERT_NO_FATAL_FAILURE(c.misbehave(*phone));
        // The queue's clock is not advanced, so a close that hung on a timer would not happen and
        // this wait would fail.
        ASSERT_TRUE(runUntil([&] { return phone->closed; }));
        EXPECT_EQ(phone->handshakeMessages.size(), c.answers);
    }
    EXPECT_THAT(reports(), IsEmpty());
}

// After a reject the handshake has ended: a phone that goes on (here with a
// resume it could complete) is closed at once instead of half a second later.
TEST_F(ServerSessionTest, AFrameAfterARejectClosesAtOnce) {
    pairingAllowed = false;
    // The phone holds a good resume for a known device but first sends a pairing hello by hand,
    // which is refused because pairing is off.
    auto phone = this->phone(ClientHandshake::resume({"R", "Phone"}, hostID, knownDevice("R")));
    phone->sendHandshake(
        M{ClientHello{1, ClientHello::Mode::pair, "R", "Phone", Bytes(32, 9), Bytes(32, 1)}});
    // Sent without waiting for the reject; the frames are read in order, so this one reaches a
    // handshake that has already ended. The clock stands still, so the close cannot be the one due
    // after half a second.
    phone->hello();
    ASSERT_TRUE(runUntil([&] { return phone->closed; }));
    EXPECT_THAT(phone->handshakeMessages, ElementsAre(M{M::Reject{RejectReason::denied}}));
    EXPECT_THAT(reports(), IsEmpty());
}

TEST_F(ServerSessionTest, BadRecordsCloseAnEstablishedPhoneAndReportIt) {
    struct Case {
        const char* name;
        std::function<void(TestPhone&)> misbehave;
    };
    const std::vector<Case> cases{
        {"wrong counter",
         [](TestPhone& p) {
             // Leaves the phone's record counter ahead of the host's, so the next record holds a
             // proper message that the host cannot open.
             p.skipRecord();
             p.send(slide(SlideCommand::next));
         }},
        {"not a client message",
         [](TestPhone& p) { p.sendFrame(p.channel->seal(textBytes(R"({"pong":{}})")).value()); }},
        {"not a record",
         [](TestPhone& p) {
             p.sendFrame({1, 2, 3});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->lines.clear();
        auto phone = connectedPhone("B");
        c.misbehave(*phone);
        // The phone sees the close on its socket and the report comes through the main thread, so
        // either may be first.
        ASSERT_TRUE(runUntil([&] { return phone->closed && reports().size() == 2; }));
        EXPECT_THAT(reports(), ElementsAre("connected B", "disconnected B"));
        EXPECT_THAT(phone->messages, IsEmpty());
    }
}

// A phone that owes the host a message it sends without asking anyone has
// seconds to send it, not the pairing's minutes; none of this is reported.
TEST_F(ServerSessionTest, PhoneThatOwesAMessageIsClosedAfterTheReplyLimit) {
    const KeyPair key = KeyPair::generate();
    const Bytes phoneKey(key.publicKey().begin(), key.publicKey().end());
    const auto hello = [&](ClientHello::Mode mode) {
        return M{ClientHello{1, mode, "K", "Phone", phoneKey, Bytes(32, 1)}};
    };
    // Without a stored secret the resume hello would be rejected, and the phone would not be left
    // owing its finish.
    knownDevice("K");
    struct Case {
        const char* name;
        std::function<void(TestPhone&)> start;
        std::size_t answers;  // handshake messages the host sent before going quiet
    };
    const std::vector<Case> cases{
        {"silent", [](TestPhone&) {}, 0},
        {"a resume hello without its finish",
         [&](TestPhone& p) { p.sendHandshake(hello(ClientHello::Mode::resume)); }, 1},
        {"a pair hello without its nonce",
         [&](TestPhone& p) { p.sendHandshake(hello(ClientHello::Mode::pair)); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto phone = this->phone(std::nullopt);
        c.start(*phone);
        ASSERT_TRUE(runUntil([&] { return phone->handshakeMessages.size() == c.answers; }));
        // Lets the host take in the connection and the phone's message before the clock moves, so
        // that its reply timer starts from the present time.
        pump();
        advance(RemoteServer::handshakeReplyLimit - 1s);
        EXPECT_FALSE(phone->closed);
        queue.advance(1s);
        ASSERT_TRUE(runUntil([&] { return phone->closed; }));
        EXPECT_EQ(phone->handshakeMessages.size(), c.answers);
    }
    // A header and part of its body: no whole message ever arrives.
    RawClient trickle(io, port());
    // The four header bytes are the length, high byte first: 0x00000100 announces 256 bytes, of
    // which two follow. A partial message must not count as a reply.
    trickle.write({0x00, 0x00, 0x01, 0x00, '{', '"'});
    pump();
    advance(RemoteServer::handshakeReplyLimit - 1s);
    EXPECT_FALSE(trickle.closed());
    queue.advance(1s);
    ASSERT_TRUE(runUntil([&] { return trickle.closed(); }));
    EXPECT_THAT(reports(), IsEmpty());
}

// Before the channel a frame may hold the largest handshake message and no
// more; a larger header ends the connection before its body is read. After
// the channel, records of any size up to the frame limit are read.
TEST_F(ServerSessionTest, HandshakeFramesAreBoundedUntilTheChannel) {
    // A pair hello grown to a given size with a member the reader ignores.
    const auto paddedHello = [](std::size_t size) {
        std::string json = encode(M{ClientHello{1, ClientHello::Mode::pair, "P", "Phone",
                                                Bytes(32, 7), Bytes(32, 1)}})
                               .value();
        const std::string inner = "{\"clientHello\":{\"_0\":{";
        EXPECT_EQ(json.rfind(inner, 0), 0u) << json;
        // The empty pad member takes nine characters, so a hello of 300 bytes grown to 1000 needs
        // 1000 - 300 - 9 = 691 fill characters. size must be at least the hello's length plus
        // nine, or the unsigned subtraction wraps round.
        const std::size_t fill = size - json.size() - std::string("\"pad\":\"\",").size();
        // Goes right after the opening brace of the hello's object; the trailing comma fits
        // because other members follow. The prefix check above notices if a change in the encoding
        // moves that position.
        json.insert(inner.size(), "\"pad\":\"" + std::string(fill, 'x') + "\",");
        EXPECT_EQ(json.size(), size);
        return Bytes(json.begin(), json.end());
    };
    auto largest = phone(std::nullopt);
    largest->sendFrame(paddedHello(RemoteServer::maxHandshakeFrame));
    ASSERT_TRUE(runUntil([&] { return !largest->handshakeMessages.empty(); }));
    EXPECT_TRUE(largest->handshakeMessages[0].as<M::PairCommit>());
    EXPECT_FALSE(largest->closed);

    auto tooLarge = phone(std::nullopt);
    tooLarge->sendFrame(paddedHello(RemoteServer::maxHandshakeFrame + 1));
    ASSERT_TRUE(runUntil([&] { return tooLarge->closed; }));
    EXPECT_THAT(tooLarge->handshakeMessages, IsEmpty());

    RawClient headerOnly(io, port());
    headerOnly.write({0x00, 0x10, 0x00, 0x00});  // 1 MiB announced, nothing follows
    // No body is sent and the clock does not move, so the close can come only from the announced
    // length.
    ASSERT_TRUE(runUntil([&] { return headerOnly.closed(); }));

    auto connected = connectedPhone("A");
    const std::string bigPing = "{\"ping\":{\"pad\":\"" + std::string(256 * 1024, 'x') + "\"}}";
    connected->sendFrame(connected->channel->seal(textBytes(bigPing)).value());
    // Waiting for the close as well ends the wait early if the record is refused; the check below
    // then tells the two apart.
    ASSERT_TRUE(runUntil([&] { return connected->messages.size() == 1 || connected->closed; }));
    EXPECT_FALSE(connected->closed);
}

TEST_F(ServerSessionTest, EstablishedPhoneOutlivesTheHandshakeLimit) {
    auto phone = connectedPhone("A");
    // If the handshake's timer were left running once the channel is up, it would close the phone
    // here.
    advance(RemoteServer::handshakeLimit + 1s);
    phone->send(ping);
    ASSERT_TRUE(runUntil([&] { return phone->messages.size() == 1; }));
    EXPECT_FALSE(phone->closed);
}

TEST_F(ServerSessionTest, UnansweredPairingIsClosedAtTheLimitAndCancelled) {
    auto phone = pairingPhone("P", "Ana's phone");
    const auto request = delegate->requests.back();
    // While the user decides, the longer handshakeLimit applies instead of the reply limit; one
    // second before it the connection is still open.
    advance(RemoteServer::handshakeLimit - 1s);
    EXPECT_FALSE(phone->closed);
    queue.advance(1s);
    ASSERT_TRUE(runUntil([&] { return phone->closed && delegate->cancelled.size() == 1; }));
    EXPECT_EQ(delegate->cancelled[0], request);
    EXPECT_FALSE(request->awaitsAnswer());
}

TEST_F(ServerSessionTest, PhoneLeavingDuringThePromptCancelsItAndALaterAnswerDoesNothing) {
    auto phone = pairingPhone("P", "Ana's phone");
    const auto request = delegate->requests.back();
    // With the phone's confirmation already in, the late approval would complete the pairing if
    // the request still led anywhere.
    phone->confirm(PairingAnswer::allow);
    phone->leave();
    ASSERT_TRUE(runUntil([&] { return delegate->cancelled.size() == 1; }));
    EXPECT_EQ(delegate->cancelled[0], request);

    request->respond(PairingAnswer::allow);
    advance(1s);
    EXPECT_THAT(reports(), ElementsAre("pairingRequested Ana's phone " + *phone->code,
                                       "pairingCancelled Ana's phone"));
}

TEST_F(ServerSessionTest, OnlyTheFirstAnswerCounts) {
    auto phone = pairingPhone("P", "Ana's phone");
    const auto request = delegate->requests.back();
    request->respond(PairingAnswer::allow);
    request->respond(PairingAnswer::deny);
    phone->confirm(PairingAnswer::allow);
    ASSERT_TRUE(runUntil([&] { return phone->secret.has_value(); }));
    EXPECT_FALSE(phone->rejected);
}

// Races two answers on one request. Which thread wins is open, so only the number of callbacks is
// checked. The counter is atomic because the callback may run on either thread, and the join comes
// before the load so that both calls have returned.
TEST(PairingRequest, AnswersFromTwoThreadsAtOnceCountOnce) {
    std::atomic<int> answers{0};
    PairingRequest request("Phone", "123456", [&](PairingAnswer) { ++answers; });
    std::thread other([&] { request.respond(PairingAnswer::allow); });
    request.respond(PairingAnswer::deny);
    other.join();
    EXPECT_EQ(answers.load(), 1);
    EXPECT_FALSE(request.awaitsAnswer());
}

// disconnectDevice closes established phones with exactly that identifier;
// another phone, and a phone of that device still in its handshake, go on.
TEST_F(ServerSessionTest, DisconnectDeviceClosesOnlyThatDevicesEstablishedPhones) {
    auto first = connectedPhone("A");
    auto second = connectedPhone("A");
    // Differs from A only in case, so it would be closed too if identifiers were compared loosely.
    auto other = connectedPhone("a");
    auto pairing = pairingPhone("A", "New phone");
    delegate->lines.clear();

    server->disconnectDevice("A");
    ASSERT_TRUE(runUntil([&] { return first->closed && second->closed; }));
    // Traffic after the disconnect shows that the other phone and the pairing are still served.
    other->send(ping);
    delegate->requests.back()->respond(PairingAnswer::allow);
    pairing->confirm(PairingAnswer::allow);
    ASSERT_TRUE(runUntil([&] { return other->messages.size() == 1 && pairing->secret; }));
    EXPECT_FALSE(other->closed);
    EXPECT_THAT(reports(), ElementsAre("disconnected A", "disconnected A", "paired A New phone"));
}

TEST_F(ServerSessionTest, PeerDisconnectClosesAndLaterSendsDoNothing) {
    auto phone = connectedPhone("A");
    auto other = connectedPhone("B");
    const auto peer = delegate->peers.at(0);
    peer->disconnect();
    ASSERT_TRUE(runUntil([&] { return phone->closed && reports().size() == 3; }));
    EXPECT_EQ(reports().back(), "disconnected A");

    peer->send(ServerMessage{ServerMessage::Pong{}});
    peer->disconnect();
    // The notice to B is sent last, so its arrival shows that the calls on the ended peer have
    // been handled without effect; the report count then rules out a second disconnected line.
    delegate->peers.at(1)->send(ServerMessage{ServerMessage::Notice{"still here"}});
    ASSERT_TRUE(runUntil([&] { return other->messages.size() == 1; }));
    EXPECT_FALSE(other->closed);
    EXPECT_EQ(reports().size(), 3u);
}

}  // namespace
}  // namespace varelo::test
