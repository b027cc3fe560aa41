/*
 * Tests the phone's side of the handshake, which either resumes with a stored secret or pairs to
 * get one, first alone and then against the host's side. Alone, it is fed known messages with
 * fixed randomness, so its answers can be compared exactly, and then wrong or ill-timed ones. For
 * the rest, Loop joins both sides in memory: it hands each message one side sends to the other and
 * keeps the remaining events in its fields. Deliveries nest until neither side has more to send,
 * so tests read the fields after start() returns. A pairing also needs an answer from each user.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>

#include "link/HandshakeTesting.h"
#include "varelo/link/ClientHandshake.h"
#include "varelo/link/ServerHandshake.h"

namespace varelo {
namespace {

using test::fromHex;
using test::readMessage;
using test::summary;
using test::toHex;
using test::writeMessage;
using C = ClientHandshake;
using M = HandshakeMessage;
using S = ServerHandshake;

// The identity, secret and randomness all come from the vectors; with fresh randomness the
// messages could not match the known ones.
C knownResume(const test::ProtocolVectors& v) {
    return C::resume(test::knownPhoneIdentity(v), v.text("macID"), v.inputKey("secret"),
                     test::knownPhoneRandomness(v));
}

C knownPair(const test::ProtocolVectors& v) {
    return C::pair(test::knownPhoneIdentity(v), v.text("macID"), test::knownPhoneRandomness(v));
}

// Throws if the event is not a Send, which fails the test. The reference points into the event, so
// it must not outlive the list that holds it.
const M& sent(const C::Event& event) {
    return std::get<C::Send>(event).message;
}

TEST(ClientHandshake, ResumeGivesTheKnownMessagesAndChannel) {
    const test::ProtocolVectors v;
    C client = knownResume(v);
    const C::Events hello = client.start();
    ASSERT_EQ(hello.size(), 1u);
    EXPECT_EQ(writeMessage(sent(hello[0])), v.message("clientHelloResume"));

    const auto finish = client.handle(readMessage(v.message("serverHello")));
    ASSERT_TRUE(finish.ok());
    // The finish message comes first and the channel second, so a caller working through the list
    // sends the finish before it uses the channel.
    ASSERT_EQ(finish->size(), 2u);
    EXPECT_EQ(writeMessage(sent(finish->at(0))), v.message("clientFinish"));
    const auto& established = std::get<C::Established>(finish->at(1));
    EXPECT_EQ(established.hostID, v.text("macID"));
    EXPECT_EQ(established.hostName, v.text("macName"));
    EXPECT_TRUE(client.isFinished());

    expectKnownRecords(*established.channel, v, "phoneToMac", "macToPhone");
}

// The order is fixed: hello, the host's commitment, the phone's nonce, the host's reveal, the
// code, the user's answer, the acceptance. The host commits before it sees the phone's nonce and
// reveals only afterwards.
TEST(ClientHandshake, PairingGivesTheKnownMessagesCodeAndSecret) {
    const test::ProtocolVectors v;
    C client = knownPair(v);
    EXPECT_EQ(writeMessage(sent(client.start().at(0))), v.message("clientHelloPair"));

    const auto nonce = client.handle(readMessage(v.message("pairCommit")));
    ASSERT_TRUE(nonce.ok());
    EXPECT_EQ(writeMessage(sent(nonce->at(0))), v.message("pairNonce"));

    const auto code = client.handle(readMessage(v.message("pairReveal")));
    ASSERT_TRUE(code.ok());
    const auto& confirmCode = std::get<C::ConfirmCode>(code->at(0));
    EXPECT_EQ(confirmCode.code, v.json()["outputs"]["pairingCode"]);
    EXPECT_EQ(confirmCode.hostName, v.text("macName"));

    const C::Events confirm = client.confirm(PairingAnswer::allow);
    EXPECT_EQ(writeMessage(sent(confirm.at(0))), v.message("pairConfirm"));

    const auto accepted = client.handle(readMessage(v.message("pairAccepted")));
    ASSERT_TRUE(accepted.ok());
    // The secret must come before the finish, so that a caller that stops at the finish already
    // has it.
    EXPECT_EQ(summary(*accepted), "paired, finish");
    const auto& paired = std::get<C::Paired>(accepted->at(0));
    EXPECT_EQ(paired.hostID, v.text("macID"));
    // Compared as hex text, so a mismatch prints readably.
    EXPECT_EQ(toHex(paired.secret.bytes()), toHex(v.output("pairingSecret")));
}

// Goes through each handshake in order, every line resting on the state the earlier ones left. An
// unexpected message gives an error but does not end the handshake: the next valid step still
// works.
TEST(ClientHandshake, RefusesWhatItsStageDoesNotExpect) {
    const test::ProtocolVectors v;
    const std::string unexpected = "error unexpectedMessage";
    const M reject{M::Reject{RejectReason::protocolError}};

    C resume = knownResume(v);
    EXPECT_EQ(summary(resume.handle(readMessage(v.message("serverHello")))), unexpected);
    EXPECT_EQ(summary(resume.start()), "send clientHello");
    // A second start sends nothing, so a repeated call cannot put two hellos on the wire.
    EXPECT_EQ(summary(resume.start()), "");
    EXPECT_EQ(summary(resume.handle(readMessage(v.message("pairCommit")))), unexpected);
    // A resume has no code to confirm, so the answer has no effect.
    EXPECT_EQ(summary(resume.confirm(PairingAnswer::allow)), "");
    EXPECT_EQ(summary(resume.handle(reject)), "rejected(protocolError), finish");
    // The message that would have been right after the hello is refused once the rejection has
    // finished the handshake.
    EXPECT_EQ(summary(resume.handle(readMessage(v.message("serverHello")))), unexpected);

    C pair = knownPair(v);
    EXPECT_EQ(summary(pair.start()), "send clientHello");
    EXPECT_EQ(summary(pair.handle(readMessage(v.message("serverHello")))), unexpected);
    EXPECT_EQ(summary(pair.handle(readMessage(v.message("pairReveal")))), unexpected);
    EXPECT_EQ(summary(pair.handle(readMessage(v.message("pairCommit")))), "send pairNonce");
    EXPECT_EQ(summary(pair.handle(readMessage(v.message("pairCommit")))), unexpected);
    EXPECT_EQ(summary(pair.confirm(PairingAnswer::allow)), "");  // no code yet
    EXPECT_EQ(summary(pair.handle(readMessage(v.message("pairReveal")))), "confirmCode(814897)");
    // The host accepts only after the phone confirmed.
    EXPECT_EQ(summary(pair.handle(readMessage(v.message("pairAccepted")))), unexpected);
    // Denying ends the phone's side without sending anything, and the allow that follows cannot
    // revive it.
    EXPECT_EQ(summary(pair.confirm(PairingAnswer::deny)), "finish");
    EXPECT_TRUE(pair.isFinished());
    EXPECT_EQ(summary(pair.confirm(PairingAnswer::allow)), "");
}

TEST(ClientHandshake, ChecksTheHostsIdentityAndKey) {
    const test::ProtocolVectors v;
    auto hello = readMessage(v.message("serverHello"));
    // Only the identity is changed. The error names the host, not the proof, so the caller can
    // tell the wrong computer from a failed authentication.
    std::get<M::ServerHello>(hello.value).hostID = "another host";
    C resume = knownResume(v);
    (void)resume.start();
    EXPECT_EQ(summary(resume.handle(hello)), "error wrongHost");

    auto commit = readMessage(v.message("pairCommit"));
    std::get<M::PairCommit>(commit.value).hostID = "another host";
    C expecting = knownPair(v);
    (void)expecting.start();
    EXPECT_EQ(summary(expecting.handle(commit)), "error wrongHost");
    // Without an advertised identity, any host may offer a pairing.
    C open = C::pair(test::knownPhoneIdentity(v), std::nullopt, test::knownPhoneRandomness(v));
    (void)open.start();
    // The very message refused above is accepted when no host identity was given to pair().
    EXPECT_EQ(summary(open.handle(commit)), "send pairNonce");

    auto shortKey = readMessage(v.message("serverHello"));
    // One byte too few. The key is reported as invalid instead of being carried on to a failed
    // proof.
    std::get<M::ServerHello>(shortKey.value).key.pop_back();
    C resumeShort = knownResume(v);
    (void)resumeShort.start();
    EXPECT_EQ(summary(resumeShort.handle(shortKey)), "error invalidKey");
}

// A phone and a host back to back in memory. Every message crosses as JSON
// text and may be altered on the way; a failure on either side ends the
// connection, as the sessions would.
class Loop {
public:
    using Tamper = std::function<void(M&)>;

    // Takes over both sides, so a loop stands for one connection and a second attempt needs a new
    // one.
    Loop(test::InstantHost host, C phone) : host_(std::move(host)), phone_(std::move(phone)) {}

    // Called on every message going that way; unless a test replaces them, they change nothing.
    Tamper toHost = [](M&) {};
    Tamper toPhone = [](M&) {};

    // Returns when neither side has more to send: a resume has then run to its end, while a
    // pairing stops with a code on both sides, waiting for the two answers.
    void start() { fromPhone(phone_.start()); }
    void hostAnswers(PairingAnswer answer) { fromHost(host_.approve(answer)); }
    void phoneAnswers(PairingAnswer answer) { fromPhone(phone_.confirm(answer)); }

    // Only one of the two can be set, since the first failure stops all further deliveries.
    std::optional<HandshakeFailure> hostFailure, phoneFailure;
    std::shared_ptr<SecureChannel> hostChannel, phoneChannel;
    std::optional<SecretKey> hostSecret, phoneSecret;
    std::string hostCode, phoneCode;
    // The reason the host gave the phone, which is a message received and not a failure.
    std::optional<RejectReason> rejected;
    bool hostFinished = false;
    bool phoneFinished = false;

private:
    // Stands in for the open connection; asked before each delivery.
    bool connected() const { return !hostFailure && !phoneFailure; }

    void fromPhone(const C::Events& events) {
        for (const auto& event : events) {
            if (const auto* send = std::get_if<C::Send>(&event)) {
                // The host's replies are handled inside this call, before the next event in the
                // list. On a resume the host thus deals with the finish message before the phone's
                // channel is recorded, and the phone records its channel even if the host refused
                // that finish.
                deliverToHost(send->message);
            } else if (const auto* code = std::get_if<C::ConfirmCode>(&event)) {
                phoneCode = code->code;
            } else if (const auto* established = std::get_if<C::Established>(&event)) {
                phoneChannel = established->channel;
            } else if (const auto* paired = std::get_if<C::Paired>(&event)) {
                phoneSecret = paired->secret;
            } else if (const auto* reject = std::get_if<C::Rejected>(&event)) {
                rejected = reject->reason;
            } else {
                // Whatever is none of the cases above is taken as the finish.
                phoneFinished = true;
            }
        }
    }

    void fromHost(const S::Events& events) {
        for (const auto& event : events) {
            if (const auto* send = std::get_if<S::Send>(&event)) {
                deliverToPhone(send->message);
            } else if (const auto* approval = std::get_if<S::ApprovePairing>(&event)) {
                hostCode = approval->code;
            } else if (const auto* established = std::get_if<S::Established>(&event)) {
                hostChannel = established->channel;
            } else if (std::holds_alternative<S::Paired>(event)) {
                // Read from the host's store, so the tests compare the secret that was saved; it
                // must have been saved by the time this event is handled.
                hostSecret = host_.store.saved->secret;
            } else {
                hostFinished = true;
            }
        }
    }

    // The first trip through text gives the tampering a copy of its own, so the sender's message
    // is untouched. The second makes the altered message cross as text too, as a real one would.
    M cross(const M& message, const Tamper& tamper) {
        M onTheWay = readMessage(writeMessage(message));
        tamper(onTheWay);
        return readMessage(writeMessage(onTheWay));
    }

    void deliverToHost(const M& message) {
        // After a failure the events still waiting in outer calls may try to send; those messages
        // are dropped here.
        if (!connected()) {
            return;
        }
        auto result = host_.handle(cross(message, toHost));
        if (!result.ok()) {
            hostFailure = result.error();
            return;
        }
        fromHost(result.value());
    }

    void deliverToPhone(const M& message) {
        if (!connected()) {
            return;
        }
        auto result = phone_.handle(cross(message, toPhone));
        if (!result.ok()) {
            phoneFailure = result.error();
            return;
        }
        fromPhone(result.value());
    }

    test::InstantHost host_;
    C phone_;
};

// A host with a pairing store in memory.
struct Host {
    std::string hostID = "3F2A9C1E-0000-4000-8000-00000000CAFE";
    std::map<std::string, SecretKey, std::less<>> store;

    // The handshake gets a copy of the secrets. One saved during a pairing does not come back into
    // this store, so a test that resumes afterwards has to add it.
    test::InstantHost handshake() {
        test::InstantHost host{S(hostID, "Desk"), {}};
        for (const auto& [id, secret] : store) {
            host.store.secrets.emplace(id, secret);
        }
        return host;
    }
};

// The curly apostrophe is outside ASCII, so the name also crosses the JSON as multibyte text.
const C::Identity phoneIdentity{"phone-1", "Ana’s phone"};

// One record each way, sealed by one side and opened by the other, which works only if both
// derived matching keys for both directions.
void expectChannelsTalk(Loop& loop) {
    ASSERT_TRUE(loop.hostChannel && loop.phoneChannel);
    const auto up = loop.phoneChannel->seal(textBytes("{\"slide\":{\"_0\":\"next\"}}"));
    EXPECT_TRUE(loop.hostChannel->open(up.value()).ok());
    const auto down = loop.hostChannel->seal(textBytes("{\"pong\":{}}"));
    EXPECT_TRUE(loop.phoneChannel->open(down.value()).ok());
}

TEST(HandshakeLoop, ResumeWithAStoredSecret) {
    Host host;
    const SecretKey secret = SecretKey::random();
    // The secret is filed under the device's ID, the one the phone names in its identity.
    host.store.emplace(phoneIdentity.deviceID, secret);
    Loop loop(host.handshake(), C::resume(phoneIdentity, host.hostID, secret));
    loop.start();
    EXPECT_FALSE(loop.hostFailure || loop.phoneFailure);
    expectChannelsTalk(loop);
    EXPECT_FALSE(loop.hostFinished);  // the connection carries on, sealed
}

// Neither answer alone may store a secret on the host, and the order of the two must not matter.
// The new secret then has to serve for a resume.
TEST(HandshakeLoop, PairWithApprovalInEitherOrderThenResume) {
    for (const bool hostFirst : {true, false}) {
        SCOPED_TRACE(hostFirst ? "host approves first" : "phone confirms first");
        Host host;
        Loop loop(host.handshake(), C::pair(phoneIdentity, host.hostID));
        loop.start();
        // Checked before the comparison, as two empty codes would be equal too.
        ASSERT_EQ(loop.hostCode.size(), 6u);
        EXPECT_EQ(loop.hostCode, loop.phoneCode);

        if (hostFirst) {
            loop.hostAnswers(PairingAnswer::allow);
            EXPECT_FALSE(loop.hostSecret);
            loop.phoneAnswers(PairingAnswer::allow);
        } else {
            loop.phoneAnswers(PairingAnswer::allow);
            EXPECT_FALSE(loop.hostSecret);
            loop.hostAnswers(PairingAnswer::allow);
        }
        ASSERT_TRUE(loop.hostSecret && loop.phoneSecret);
        EXPECT_TRUE(*loop.hostSecret == *loop.phoneSecret);
        EXPECT_TRUE(loop.hostFinished && loop.phoneFinished);
        EXPECT_FALSE(loop.hostChannel || loop.phoneChannel);  // pairing never becomes a channel

        // Filed by hand, since the loop's host worked on a copy. The host gets its own secret and
        // the phone its own, so the resume also shows that the two agree in use.
        host.store.emplace(phoneIdentity.deviceID, *loop.hostSecret);
        Loop again(host.handshake(), C::resume(phoneIdentity, host.hostID, *loop.phoneSecret));
        again.start();
        expectChannelsTalk(again);
    }
}

TEST(HandshakeLoop, RefusalsReachThePhone) {
    {
        SCOPED_TRACE("the host's user denies");
        Host host;
        Loop loop(host.handshake(), C::pair(phoneIdentity, host.hostID));
        loop.start();
        loop.phoneAnswers(PairingAnswer::allow);
        // The phone has already confirmed here, so the host's refusal has to undo a pairing that
        // lacked only this answer.
        loop.hostAnswers(PairingAnswer::deny);
        EXPECT_EQ(loop.rejected, RejectReason::denied);
        EXPECT_FALSE(loop.hostSecret || loop.phoneSecret);
        EXPECT_TRUE(loop.phoneFinished && loop.hostFinished);
    }
    {
        SCOPED_TRACE("the phone's user denies");
        Host host;
        Loop loop(host.handshake(), C::pair(phoneIdentity, host.hostID));
        loop.start();
        loop.phoneAnswers(PairingAnswer::deny);
        // The phone's denial came first, so the host's allow has no confirmation to go with and
        // stores nothing.
        loop.hostAnswers(PairingAnswer::allow);
        EXPECT_TRUE(loop.phoneFinished);
        EXPECT_FALSE(loop.hostSecret || loop.phoneSecret);
    }
    {
        SCOPED_TRACE("unknown device");
        Host host;
        // The host's store is empty, so the device is turned away whatever secret it holds.
        Loop loop(host.handshake(), C::resume(phoneIdentity, host.hostID, SecretKey::random()));
        loop.start();
        EXPECT_EQ(loop.rejected, RejectReason::unknownDevice);
    }
    {
        SCOPED_TRACE("version mismatch");
        Host host;
        Loop loop(host.handshake(), C::pair(phoneIdentity, host.hostID));
        // Only the hello is changed; the other messages pass through as they are.
        loop.toHost = [](M& m) {
            if (auto* hello = std::get_if<ClientHello>(&m.value)) {
                hello->version = 2;
            }
        };
        loop.start();
        EXPECT_EQ(loop.rejected, RejectReason::versionMismatch);
    }
}

// One flipped bit is enough to break a proof or commitment and leaves the length as it was, so a
// length check cannot be what catches it.
void flipFirst(Bytes& bytes) {
    bytes.at(0) ^= 0x01;
}

// A change to every message of one case on its way.
template <typename T, typename F>
Loop::Tamper alter(F change) {
    // The change is copied into the function, which may thus outlive this call. Messages of other
    // kinds pass untouched.
    return [change](M& message) {
        if (auto* payload = std::get_if<T>(&message.value)) {
            change(*payload);
        }
    };
}

TEST(HandshakeLoop, TamperingIsCaughtBeforeAnythingIsTrusted) {
    enum class To { host, phone };
    struct Case {
        const char* name;
        // Picks how the phone is built, and with it which messages cross at all: a proof in
        // ClientFinish can only be altered on a resume.
        ClientHello::Mode mode;
        To towards;
        Loop::Tamper tamper;
        const char* failure;  // "host: ..." or "phone: ..."
    };
    using enum ClientHello::Mode;
    // The side that notices need not be the one that got the altered message. The phone's key is
    // changed on its way to the host, yet the phone fails, because the host's answer no longer
    // fits the key it sent.
    const Case cases[] = {
        {"server proof", resume, To::phone,
         alter<M::ServerHello>([](auto& m) { flipFirst(m.proof); }), "phone: authenticationFailed"},
        {"host key in the server hello", resume, To::phone,
         alter<M::ServerHello>([](auto& m) { flipFirst(m.key); }), "phone: authenticationFailed"},
        {"host identity", resume, To::phone,
         alter<M::ServerHello>([](auto& m) { m.hostID = "elsewhere"; }), "phone: wrongHost"},
        {"phone key in the hello", resume, To::host,
         alter<ClientHello>([](auto& m) { flipFirst(m.key); }), "phone: authenticationFailed"},
        {"client proof", resume, To::host,
         alter<M::ClientFinish>([](auto& m) { flipFirst(m.proof); }), "host: badProof"},
        {"commitment", pair, To::phone,
         alter<M::PairCommit>([](auto& m) { flipFirst(m.commitment); }), "phone: badCommitment"},
        {"revealed nonce", pair, To::phone,
         alter<M::PairReveal>([](auto& m) { flipFirst(m.nonce); }), "phone: badCommitment"},
        {"pairing nonce", pair, To::host, alter<M::PairNonce>([](auto& m) { flipFirst(m.nonce); }),
         "host: badProof"},
        {"pair confirmation", pair, To::host,
         alter<M::PairConfirm>([](auto& m) { flipFirst(m.proof); }), "host: badProof"},
        {"pair acceptance", pair, To::phone,
         alter<M::PairAccepted>([](auto& m) { flipFirst(m.proof); }), "phone: badProof"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        const SecretKey secret = SecretKey::random();
        // Filed for the pairing cases as well, where the phone does not use it.
        host.store.emplace(phoneIdentity.deviceID, secret);
        Loop loop(host.handshake(), c.mode == resume ? C::resume(phoneIdentity, host.hostID, secret)
                                                     : C::pair(phoneIdentity, host.hostID));
        (c.towards == To::host ? loop.toHost : loop.toPhone) = c.tamper;
        loop.start();
        // Both users allow in every case, so a refusal cannot be what stops a tampered pairing. On
        // a resume there is nothing for the phone to confirm, and after a failure nothing more is
        // delivered.
        loop.phoneAnswers(PairingAnswer::allow);
        loop.hostAnswers(PairingAnswer::allow);

        // Names the side as well as the error, so a case fails if the right error turns up on the
        // wrong side. "none" means the change went unnoticed.
        const std::string failure =
            loop.hostFailure    ? "host: " + std::string(toString(*loop.hostFailure))
            : loop.phoneFailure ? "phone: " + std::string(toString(*loop.phoneFailure))
                                : "none";
        EXPECT_EQ(failure, c.failure);
        // The side that caught it trusts nothing. The other may already
        // have finished its part (a phone past its finish, a host that sent
        // its acceptance); the closed connection tells it the rest.
        if (loop.hostFailure) {
            EXPECT_FALSE(loop.hostChannel || loop.hostSecret);
        }
        if (loop.phoneFailure) {
            EXPECT_FALSE(loop.phoneChannel || loop.phoneSecret);
        }
    }
}

// The two random secrets differ. The host's proof reaches the phone first, so it is the phone that
// fails; it then sends no finish, and the host never opens a channel.
TEST(HandshakeLoop, APhoneWithTheWrongSecretIsNotLetIn) {
    Host host;
    host.store.emplace(phoneIdentity.deviceID, SecretKey::random());
    Loop loop(host.handshake(), C::resume(phoneIdentity, host.hostID, SecretKey::random()));
    loop.start();
    ASSERT_TRUE(loop.phoneFailure);
    EXPECT_EQ(toString(*loop.phoneFailure), "authenticationFailed");
    EXPECT_FALSE(loop.hostChannel || loop.phoneChannel);
}

}  // namespace
}  // namespace varelo
