/*
 * Drives the host's side of the link handshake as a state machine, with no sockets: a test feeds
 * it phone messages and user answers and looks at the events that come back. Fixed inputs and
 * expected outputs come from test::ProtocolVectors, and test::summary turns a result into a short
 * text to compare. knownServer answers store requests within the same call, while knownHandshake
 * hands them out as events that the test answers with secretFound and pairingSaved. A resume runs
 * hello, then finish; a pairing runs hello, nonce, then the phone's confirmation and the user's
 * approval in either order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/HandshakeTesting.h"
#include "varelo/link/Crypto.h"
#include "varelo/link/LinkLabels.h"
#include "varelo/link/ServerHandshake.h"

namespace varelo {
namespace {

using test::fromHex;
using test::readMessage;
using test::summary;
using test::toHex;
using test::writeMessage;
using M = HandshakeMessage;
using S = ServerHandshake;

// Returns the single event of a step as a T. The size check does not stop the test, but at(0)
// throws on an empty list and std::get throws when the event is of another type, so a wrong result
// still fails. The reference points into events, so the caller has to keep that list alive.
template <typename T>
const T& only(const S::Events& events) {
    EXPECT_EQ(events.size(), 1u);
    return std::get<T>(events.at(0));
}

// The host's answers can match fixed bytes only if its own key and nonce are fixed too, which
// knownServer sees to; a host built from an identifier and a name alone picks new ones each time.
TEST(ServerHandshake, ResumeGivesTheKnownServerHelloAndChannel) {
    test::ProtocolVectors v;
    auto server = test::knownServer(v);

    const auto hello = server.handle(readMessage(v.message("clientHelloResume")));
    ASSERT_TRUE(hello.ok());
    EXPECT_EQ(writeMessage(only<S::Send>(*hello).message), v.message("serverHello"));

    const auto finish = server.handle(readMessage(v.message("clientFinish")));
    ASSERT_TRUE(finish.ok());
    const auto& established = only<S::Established>(*finish);
    EXPECT_EQ(established.deviceID, v.text("deviceID"));
    EXPECT_EQ(established.deviceName, v.text("deviceName"));
    EXPECT_TRUE(server.isFinished());

    // Sealing under the Mac-to-phone key, opening under the phone-to-Mac key.
    expectKnownRecords(*established.channel, v, "macToPhone", "phoneToMac");
}

// Runs a whole pairing against the known answers: commitment, reveal with the code to show, a
// confirmation that gives no event yet, then the acceptance. Each call builds on the state left by
// the one before; only confirmation and approval may swap.
TEST(ServerHandshake, PairingGivesTheKnownMessagesCodeAndSecret) {
    test::ProtocolVectors v;
    auto server = test::knownServer(v);

    const auto hello = server.handle(readMessage(v.message("clientHelloPair")));
    ASSERT_TRUE(hello.ok());
    EXPECT_EQ(writeMessage(only<S::Send>(*hello).message), v.message("pairCommit"));

    const auto reveal = server.handle(readMessage(v.message("pairNonce")));
    ASSERT_TRUE(reveal.ok());
    ASSERT_EQ(reveal->size(), 2u);
    EXPECT_EQ(writeMessage(std::get<S::Send>(reveal->at(0)).message), v.message("pairReveal"));
    const auto& approval = std::get<S::ApprovePairing>(reveal->at(1));
    EXPECT_EQ(approval.deviceID, v.text("deviceID"));
    EXPECT_EQ(approval.deviceName, v.text("deviceName"));
    EXPECT_EQ(approval.code, v.json()["outputs"]["pairingCode"]);

    const auto confirm = server.handle(readMessage(v.message("pairConfirm")));
    ASSERT_TRUE(confirm.ok());
    EXPECT_TRUE(confirm->empty());

    // With both sides agreed, approval gives three events in a fixed order: the acceptance to
    // send, the report that the device is paired, and the end.
    const S::Events accepted = server.approve(PairingAnswer::allow);
    ASSERT_EQ(accepted.size(), 3u);
    EXPECT_EQ(writeMessage(std::get<S::Send>(accepted[0]).message), v.message("pairAccepted"));
    const auto& paired = std::get<S::Paired>(accepted[1]);
    EXPECT_EQ(paired.deviceID, v.text("deviceID"));
    EXPECT_EQ(paired.deviceName, v.text("deviceName"));
    ASSERT_TRUE(server.store.saved);
    EXPECT_EQ(server.store.saved->deviceID, v.text("deviceID"));
    EXPECT_EQ(server.store.saved->deviceName, v.text("deviceName"));
    EXPECT_EQ(toHex(server.store.saved->secret.bytes()), toHex(v.output("pairingSecret")));
    EXPECT_TRUE(std::holds_alternative<S::Finish>(accepted[2]));
}

// One input to the host's handshake, from the known answers where it can be.
enum class Step {
    helloResume,
    helloPair,
    helloUnknownDevice,
    helloVersion2ShortKey,
    helloVersion1ShortKey,
    clientFinish,
    wrongClientFinish,
    pairNonce,
    pairConfirm,
    wrongPairConfirm,
    approve,
    deny,
};

// Carries out one step and returns its result as text, so that a case can be written as pairs of
// input and expected text. Phone messages go through handle, user answers through approve.
std::string apply(test::InstantHost& server, Step step, const test::ProtocolVectors& v) {
    const auto hello = [&](std::int64_t version, std::string deviceID, Bytes key) {
        auto message = readMessage(v.message("clientHelloResume"));
        auto& h = std::get<ClientHello>(message.value);
        h.version = version;
        h.deviceID = std::move(deviceID);
        h.key = std::move(key);
        return message;
    };
    // Returns a known message with the lowest bit of its first proof byte inverted, for example
    // 0x40 becomes 0x41. The length and the other fields stay right, so only the proof check has a
    // reason to refuse it.
    const auto flipped = [&](const char* name) {
        auto message = readMessage(v.message(name));
        std::visit(
            [](auto& m) {
                // visit compiles this body for each message type, and the requires test drops the
                // access for types without a proof member. Such a message would come back
                // unchanged, so flipped is of use only for messages that carry a proof.
                if constexpr (requires { m.proof; }) {
                    m.proof[0] ^= 0x01;
                }
            },
            message.value);
        return message;
    };
    const Bytes shortKey(31, 0x42);
    switch (step) {
        case Step::helloResume:
            return summary(server.handle(readMessage(v.message("clientHelloResume"))));
        case Step::helloPair:
            return summary(server.handle(readMessage(v.message("clientHelloPair"))));
        case Step::helloUnknownDevice:
            return summary(server.handle(hello(1, "someone else", v.output("phoneKey"))));
        case Step::helloVersion2ShortKey:
            return summary(server.handle(hello(2, v.text("deviceID"), shortKey)));
        case Step::helloVersion1ShortKey:
            return summary(server.handle(hello(1, v.text("deviceID"), shortKey)));
        case Step::clientFinish:
            return summary(server.handle(readMessage(v.message("clientFinish"))));
        case Step::wrongClientFinish:
            return summary(server.handle(flipped("clientFinish")));
        case Step::pairNonce:
            return summary(server.handle(readMessage(v.message("pairNonce"))));
        case Step::pairConfirm:
            return summary(server.handle(readMessage(v.message("pairConfirm"))));
        case Step::wrongPairConfirm:
            return summary(server.handle(flipped("pairConfirm")));
        case Step::approve:
            return summary(server.approve(PairingAnswer::allow));
        case Step::deny:
            return summary(server.approve(PairingAnswer::deny));
    }
    // The switch covers every enumerator, so only a value outside them gets here; no expected text
    // equals this one, so the case would fail.
    return "?";
}

struct Case {
    const char* name;
    std::vector<std::pair<Step, std::string>> steps;  // each input and what it gives
};

// Walks the state machine through good and bad orders of input. A phone message that does not fit
// the current stage gives unexpectedMessage, while a user answer that comes too early, too late or
// without a pairing gives nothing at all. An early approval is not remembered either: after
// approve, pairNonce and pairConfirm the last result is still empty, and a second approve is
// needed to get the acceptance.
TEST(ServerHandshake, StateMachineEdgeCases) {
    const std::string serverHello = "send serverHello";
    const std::string commit = "send pairCommit";
    // The code follows from the vectors' keys and nonces, so it is the same in each pairing case
    // and changes if the vectors do.
    const std::string reveal = "send pairReveal, approvePairing(814897)";
    const std::string accepted = "send pairAccepted, paired, finish";
    const std::string unexpected = "error unexpectedMessage";
    using enum Step;
    const Case cases[] = {
        {"resume with a known device", {{helloResume, serverHello}, {clientFinish, "established"}}},
        {"resume with an unknown device",
         {{helloUnknownDevice, "send reject(unknownDevice), finish"}, {clientFinish, unexpected}}},
        {"version 2 is refused before its 31-byte key is looked at",
         {{helloVersion2ShortKey, "send reject(versionMismatch), finish"}}},
        {"version 1 with a 31-byte key", {{helloVersion1ShortKey, "error invalidKey"}}},
        {"a second hello", {{helloResume, serverHello}, {helloPair, unexpected}}},
        {"a second hello after a refusal",
         {{helloVersion2ShortKey, "send reject(versionMismatch), finish"},
          {helloResume, unexpected}}},
        {"a finish before any hello", {{clientFinish, unexpected}}},
        {"a finish on a pairing connection", {{helloPair, commit}, {clientFinish, unexpected}}},
        {"a finish with a wrong proof",
         {{helloResume, serverHello}, {wrongClientFinish, "error badProof"}}},
        {"a finish after the channel is up",
         {{helloResume, serverHello}, {clientFinish, "established"}, {clientFinish, unexpected}}},
        {"a pairing nonce on a resume connection",
         {{helloResume, serverHello}, {pairNonce, unexpected}}},
        {"a pairing nonce before any hello", {{pairNonce, unexpected}}},
        {"a pairing nonce twice",
         {{helloPair, commit}, {pairNonce, reveal}, {pairNonce, unexpected}}},
        {"a confirmation before the pairing nonce",
         {{helloPair, commit}, {pairConfirm, unexpected}}},
        {"a confirmation twice",
         {{helloPair, commit}, {pairNonce, reveal}, {pairConfirm, ""}, {pairConfirm, unexpected}}},
        {"a wrong confirmation",
         {{helloPair, commit}, {pairNonce, reveal}, {wrongPairConfirm, "error badProof"}}},
        {"approval before the phone's confirmation",
         {{helloPair, commit}, {pairNonce, reveal}, {approve, ""}, {pairConfirm, accepted}}},
        {"the phone's confirmation before approval",
         {{helloPair, commit}, {pairNonce, reveal}, {pairConfirm, ""}, {approve, accepted}}},
        {"denial after the phone confirmed",
         {{helloPair, commit},
          {pairNonce, reveal},
          {pairConfirm, ""},
          {deny, "send reject(denied), finish"},
          {approve, ""}}},
        {"denial before the phone confirmed",
         {{helloPair, commit},
          {pairNonce, reveal},
          {deny, "send reject(denied), finish"},
          {pairConfirm, unexpected}}},
        {"approval twice, and after the end",
         {{helloPair, commit},
          {pairNonce, reveal},
          {approve, ""},
          {approve, ""},
          {pairConfirm, accepted},
          {approve, ""},
          {deny, ""}}},
        {"an answer before the code stage is forgotten",
         {{helloPair, commit},
          {approve, ""},
          {pairNonce, reveal},
          {pairConfirm, ""},
          {approve, accepted}}},
        {"answers without a pairing",
         {{approve, ""}, {helloResume, serverHello}, {deny, ""}, {clientFinish, "established"}}},
        {"anything after a pairing ended",
         {{helloPair, commit},
          {pairNonce, reveal},
          {pairConfirm, ""},
          {approve, accepted},
          {pairNonce, unexpected},
          {helloPair, unexpected}}},
    };
    const test::ProtocolVectors v;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = test::knownServer(v);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            // Not fatal, so the remaining steps still run; the step number and the trace name
            // together locate a mismatch.
            EXPECT_EQ(apply(server, c.steps[i].first, v), c.steps[i].second) << "step " << i;
        }
    }
}

// Sends messages that belong to the host at three points of one pairing: before the hello, after
// the commitment and after the reveal. The pairing must still complete with the known code, which
// shows that a refused message leaves the handshake's state as it was. Closing the connection
// after such an error is left to the server.
TEST(ServerHandshake, RefusesTheHostsOwnMessagesAtEveryStageWithoutHarm) {
    const test::ProtocolVectors v;
    const Bytes key(32, 1);
    const M hostMessages[] = {M{M::ServerHello{"m", "n", key, key, key}},
                              M{M::PairCommit{"m", "n", key, key}}, M{M::PairReveal{key}},
                              M{M::PairAccepted{key}}, M{M::Reject{RejectReason::protocolError}}};
    auto server = test::knownServer(v);
    const auto refuseAll = [&] {
        for (const M& message : hostMessages) {
            EXPECT_EQ(summary(server.handle(message)), "error unexpectedMessage")
                << message.caseName();
        }
    };
    refuseAll();
    EXPECT_EQ(summary(server.handle(readMessage(v.message("clientHelloPair")))), "send pairCommit");
    refuseAll();
    EXPECT_EQ(summary(server.handle(readMessage(v.message("pairNonce")))),
              "send pairReveal, approvePairing(814897)");
    refuseAll();
    EXPECT_EQ(summary(server.handle(readMessage(v.message("pairConfirm")))), "");
    EXPECT_EQ(summary(server.approve(PairingAnswer::allow)), "send pairAccepted, paired, finish");
}

// A pairing nonce of no bytes is accepted. The test works out the code, secret and proof for
// itself with an empty phone nonce and checks that the host arrives at the same values.
TEST(ServerHandshake, AnEmptyPairingNonceLeavesTheHostNonceAsTheWholeSalt) {
    const test::ProtocolVectors v;
    auto server = test::knownServer(v);
    ASSERT_TRUE(server.handle(readMessage(v.message("clientHelloPair"))).ok());
    const auto reveal = server.handle(M{M::PairNonce{}});
    ASSERT_TRUE(reveal.ok());
    const Bytes phoneKey = v.output("phoneKey");
    const Bytes hostKey = v.output("macKey");
    const Bytes hostNonce = v.input("macNonce");
    EXPECT_EQ(std::get<S::ApprovePairing>(reveal->at(1)).code,
              pairingCode(phoneKey, hostKey, {}, hostNonce));

    // HKDF written out: salt = the host's 32-byte nonce alone.
    const SecureBytes expected =
        hkdfExpand(hkdfExtract(hostNonce, v.output("sharedSecret")),
                   textBytes(pairingSecretInfo(v.text("deviceID"), v.text("macID"))), 32);
    const SecretKey secret = SecretKey::fromBytes(expected.bytes()).value();
    // The transcript covers both identifiers, both public keys and both nonces, in this order. The
    // phone nonce has to be empty here too, or the proof will not match the host's.
    const Digest transcript =
        transcriptHash(v.text("deviceID"), v.text("macID"), phoneKey, hostKey, {}, hostNonce);
    const Digest confirmation = proof(labels::phonePairingConfirmation, secret, transcript);
    // The host checks this proof with its own secret, so a different derivation would already show
    // here as an error, before the saved secret is compared.
    ASSERT_TRUE(
        server.handle(M{M::PairConfirm{Bytes(confirmation.begin(), confirmation.end())}}).ok());
    const S::Events accepted = server.approve(PairingAnswer::allow);
    ASSERT_EQ(accepted.size(), 3u);
    ASSERT_TRUE(server.store.saved);
    EXPECT_TRUE(server.store.saved->secret == secret);
}

// A low-order key has the right length, so the hello passes and the failure comes only at the key
// agreement: at the nonce when pairing, at the finish when resuming.
TEST(ServerHandshake, LowOrderPhoneKeysFailAtTheKeyAgreement) {
    const test::ProtocolVectors v;
    const Bytes lowOrder =
        fromHex("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800");
    auto hello = readMessage(v.message("clientHelloPair"));
    std::get<ClientHello>(hello.value).key = lowOrder;

    auto pairing = test::knownServer(v);
    EXPECT_EQ(summary(pairing.handle(hello)), "send pairCommit");
    EXPECT_EQ(summary(pairing.handle(readMessage(v.message("pairNonce")))), "error invalidKey");

    std::get<ClientHello>(hello.value).mode = ClientHello::Mode::resume;
    auto resuming = test::knownServer(v);
    EXPECT_EQ(summary(resuming.handle(hello)), "send serverHello");
    // A phone that knows the secret but sent a low-order key still gets no channel.
    const Digest transcript =
        transcriptHash(v.text("deviceID"), v.text("macID"), lowOrder, v.output("macKey"),
                       v.input("phoneNonce"), v.input("macNonce"));
    // Made with the secret the host knows and over the low-order key that was sent, so that the
    // expected error concerns the key and not the proof.
    const Digest clientProof = proof(labels::clientResumeProof, v.inputKey("secret"), transcript);
    EXPECT_EQ(
        summary(resuming.handle(M{M::ClientFinish{Bytes(clientProof.begin(), clientProof.end())}})),
        "error invalidKey");
}

// The store answers on its own time; meanwhile the phone waits for the
// host's word and has nothing to say, and each answer counts once.
TEST(ServerHandshake, WaitsForTheStoreBeforeAnsweringAResumeOrAcceptingAPairing) {
    const test::ProtocolVectors v;
    // This is the bare handshake: a store request comes out as an event, and the test plays the
    // store.
    S resuming = test::knownHandshake(v);
    EXPECT_EQ(summary(resuming.handle(readMessage(v.message("clientHelloResume")))),
              "lookUpSecret");
    // A finish before the server hello is refused, yet the pending lookup survives: secretFound
    // below still gives the hello.
    EXPECT_EQ(summary(resuming.handle(readMessage(v.message("clientFinish")))),
              "error unexpectedMessage");
    EXPECT_EQ(summary(resuming.pairingSaved()), "");
    EXPECT_EQ(summary(resuming.secretFound(v.inputKey("secret"))), "send serverHello");
    // A second answer cannot turn the accepted resume into a refusal.
    EXPECT_EQ(summary(resuming.secretFound(std::nullopt)), "");
    EXPECT_EQ(summary(resuming.handle(readMessage(v.message("clientFinish")))), "established");

    S unknown = test::knownHandshake(v);
    EXPECT_EQ(summary(unknown.handle(readMessage(v.message("clientHelloResume")))), "lookUpSecret");
    EXPECT_EQ(summary(unknown.secretFound(std::nullopt)), "send reject(unknownDevice), finish");

    S pairing = test::knownHandshake(v);
    EXPECT_EQ(summary(pairing.secretFound(v.inputKey("secret"))), "") << "nothing was asked";
    EXPECT_EQ(summary(pairing.handle(readMessage(v.message("clientHelloPair")))), "send pairCommit");
    EXPECT_EQ(summary(pairing.handle(readMessage(v.message("pairNonce")))),
              "send pairReveal, approvePairing(814897)");
    EXPECT_EQ(summary(pairing.handle(readMessage(v.message("pairConfirm")))), "");
    // Confirmation and approval are both in, but the acceptance is held back until the pairing is
    // saved, so the phone is not told it is paired while the save may still fail.
    EXPECT_EQ(summary(pairing.approve(PairingAnswer::allow)), "savePairing");
    EXPECT_EQ(summary(pairing.approve(PairingAnswer::deny)), "");
    EXPECT_EQ(summary(pairing.handle(readMessage(v.message("pairConfirm")))),
              "error unexpectedMessage");
    EXPECT_FALSE(pairing.isFinished()) << "nothing told the phone yet";
    EXPECT_EQ(summary(pairing.pairingSaved()), "send pairAccepted, paired, finish");
    EXPECT_EQ(summary(pairing.pairingSaved()), "");
}

// Both handshakes get the same hello and no known values, so a difference between the two
// commitments can come only from what each host chose for itself.
TEST(ServerHandshake, FreshHandshakesUseFreshKeysAndNonces) {
    S first("mac", "Mac");
    S second("mac", "Mac");
    test::ProtocolVectors v;
    const auto a = first.handle(readMessage(v.message("clientHelloPair")));
    const auto b = second.handle(readMessage(v.message("clientHelloPair")));
    const auto& commitA = *std::get<S::Send>(a->at(0)).message.as<M::PairCommit>();
    const auto& commitB = *std::get<S::Send>(b->at(0)).message.as<M::PairCommit>();
    EXPECT_NE(commitA.key, commitB.key);
    EXPECT_NE(commitA.commitment, commitB.commitment);
}

}  // namespace
}  // namespace varelo
