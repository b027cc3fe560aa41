/*
 * Runs handshakes on the fixed inputs of ProtocolVectors and turns the events they emit into short
 * strings for tests to compare. Server events first go through InstantStore::settle, which answers
 * store requests by calling back into the same handshake and puts the new events where the request
 * stood. summary then joins the words that describe picks for the events that remain. Helpers that
 * meet a bad value record a test failure and return a fallback, so the calling test carries on.
 */
#include "link/HandshakeTesting.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "varelo/protocol/Json.h"

namespace varelo::test {

// Both directions are compared with record 0, so pass a channel that has not sealed or opened
// anything yet. A failed ASSERT leaves this function but not the test that called it.
void expectKnownRecords(SecureChannel& channel, const ProtocolVectors& v, const std::string& sent,
                        const std::string& received) {
    const auto& records = v.json()["outputs"];
    const auto sealed = channel.seal(textBytes(v.text(sent + "Plaintext")));
    ASSERT_TRUE(sealed.ok());
    EXPECT_EQ(toHex(*sealed), records[sent + "Records"][0]);
    const auto opened = channel.open(fromHex(records[received + "Records"][0].get<std::string>()));
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(toHex(*opened), toHex(textBytes(v.text(received + "Plaintext"))));
}
namespace {

// A wrong size is recorded as a failure, yet the copy stays within both buffers: 30 bytes for N =
// 32 leave the last two at zero, and 33 bytes lose the last one.
template <std::size_t N>
std::array<std::uint8_t, N> arrayOf(const Bytes& bytes) {
    std::array<std::uint8_t, N> array{};
    EXPECT_EQ(bytes.size(), N);
    std::copy_n(bytes.begin(), std::min(N, bytes.size()), array.begin());
    return array;
}

std::string sendSummary(const HandshakeMessage& message) {
    std::string text = "send " + std::string(message.caseName());
    if (const auto* reject = message.as<HandshakeMessage::Reject>()) {
        text += "(" + std::string(caseName(reject->reason)) + ")";
    }
    return text;
}

std::string describe(const ServerHandshake::Event& event) {
    using S = ServerHandshake;
    if (const auto* send = std::get_if<S::Send>(&event)) {
        return sendSummary(send->message);
    }
    if (const auto* approve = std::get_if<S::ApprovePairing>(&event)) {
        return "approvePairing(" + approve->code + ")";
    }
    if (std::holds_alternative<S::Paired>(event)) {
        return "paired";
    }
    if (std::holds_alternative<S::LookUpSecret>(event)) {
        return "lookUpSecret";
    }
    if (std::holds_alternative<S::SavePairing>(event)) {
        return "savePairing";
    }
    if (std::holds_alternative<S::Established>(event)) {
        return "established";
    }
    // What no branch above matched ends up here, so a new event type would read as "finish" until
    // it gets its own branch.
    return "finish";
}

std::string describe(const ClientHandshake::Event& event) {
    using C = ClientHandshake;
    if (const auto* send = std::get_if<C::Send>(&event)) {
        return sendSummary(send->message);
    }
    if (const auto* confirm = std::get_if<C::ConfirmCode>(&event)) {
        return "confirmCode(" + confirm->code + ")";
    }
    if (std::holds_alternative<C::Established>(event)) {
        return "established";
    }
    if (std::holds_alternative<C::Paired>(event)) {
        return "paired";
    }
    if (const auto* rejected = std::get_if<C::Rejected>(&event)) {
        return "rejected(" + std::string(caseName(rejected->reason)) + ")";
    }
    return "finish";
}

template <typename Events>
std::string join(const Events& events) {
    std::string text;
    for (const auto& event : events) {
        // An empty text marks the first event, which works because describe returns at least one
        // word.
        text += (text.empty() ? "" : ", ") + describe(event);
    }
    return text;
}

}  // namespace

// Works depth first: the events of an answer are settled before the next event of the list is
// looked at. If a lookup followed by X is answered with Y, the result is Y, X. The recursion ends
// once an answer holds no more store requests.
ServerHandshake::Events InstantStore::settle(ServerHandshake& handshake,
                                             ServerHandshake::Events events) {
    using S = ServerHandshake;
    S::Events settled;
    for (auto& event : events) {
        S::Events answer;
        if (const auto* lookup = std::get_if<S::LookUpSecret>(&event)) {
            const auto found = secrets.find(lookup->deviceID);
            // An unknown device is still answered, with nullopt, so the handshake can go on to its
            // own verdict.
            answer = handshake.secretFound(found == secrets.end() ? std::nullopt
                                                                  : std::optional(found->second));
        } else if (const auto* save = std::get_if<S::SavePairing>(&event)) {
            saved = *save;
            // Pairing a device again replaces its secret, where emplace would keep the old one.
            secrets.insert_or_assign(save->deviceID, save->secret);
            answer = handshake.pairingSaved();
        } else {
            settled.push_back(std::move(event));
            continue;
        }
        for (auto& next : settle(handshake, std::move(answer))) {
            settled.push_back(std::move(next));
        }
    }
    return settled;
}

Result<ServerHandshake::Events, HandshakeFailure> InstantStore::settle(
    ServerHandshake& handshake, Result<ServerHandshake::Events, HandshakeFailure> events) {
    // A failure has no events to settle; it is handed on and the store stays as it was.
    if (!events) {
        return events;
    }
    return settle(handshake, std::move(*events));
}

ServerHandshake knownHandshake(const ProtocolVectors& v) {
    return ServerHandshake(v.text("macID"), v.text("macName"),
                           KeyPair::fromPrivateKey(v.inputKey("macPrivate")),
                           arrayOf<32>(v.input("macNonce")));
}

InstantHost knownServer(const ProtocolVectors& v) {
    InstantHost host{knownHandshake(v), {}};
    host.store.secrets.emplace(v.text("deviceID"), v.inputKey("secret"));
    return host;
}

ClientHandshake::Randomness knownPhoneRandomness(const ProtocolVectors& v) {
    // Both nonces are 32-byte arrays matched by position, so swapping them would still compile and
    // change the results.
    return {KeyPair::fromPrivateKey(v.inputKey("phonePrivate")), arrayOf<32>(v.input("phoneNonce")),
            arrayOf<32>(v.input("pairNonce"))};
}

ClientHandshake::Identity knownPhoneIdentity(const ProtocolVectors& v) {
    return {v.text("deviceID"), v.text("deviceName")};
}

HandshakeMessage readMessage(const std::string& json) {
    auto message = decodeHandshakeMessage(json);
    EXPECT_TRUE(message.ok()) << json;
    // The default message lets the test continue after the failure recorded above.
    return message.ok() ? message.value() : HandshakeMessage{};
}

std::string writeMessage(const HandshakeMessage& message) {
    auto json = encode(message);
    EXPECT_TRUE(json.ok());
    return json.ok() ? json.value() : std::string();
}

std::string summary(const ServerHandshake::Events& events) {
    return join(events);
}
std::string summary(const ClientHandshake::Events& events) {
    return join(events);
}

}  // namespace varelo::test
