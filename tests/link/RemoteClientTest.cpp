// The dialling side against a small host made of the link's own parts on
// the loopback: an acceptor, and per connection a FramedConnection, a
// ServerHandshake and, once resumed, a SecureChannel. The client's limits
// run on a manual clock; the sockets on an io_context polled here.

#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "varelo/base/ManualExecutor.h"
#include "varelo/link/RemoteClient.h"
#include "varelo/link/ServerHandshake.h"
#include "varelo/protocol/Json.h"

using namespace std::chrono_literals;

namespace varelo {
namespace {

using asio::ip::tcp;
using Kind = RemoteClientError::Kind;
using Payload = FramedConnection::Payload;

constexpr std::string_view kHostID = "MAC-1";
constexpr std::string_view kHostName = "Studio";
const ClientHandshake::Identity kPhone{"PHONE-1", "Laptop (varelo-remote)"};

Payload payloadOf(std::string_view text) {
    return Payload(text.begin(), text.end());
}

std::string jsonOf(const auto& message) {
    return encode(message).value();
}

// One host: the handshake as the server runs it, and for a resumed phone
// the messages it sends. It answers ping with pong, greets with whatever
// `greeting` holds, and records everything else.
class MiniHost {
public:
    explicit MiniHost(asio::io_context& io, std::string hostID = std::string(kHostID))
        : io_(io),
          acceptor_(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)),
          hostID_(std::move(hostID)) {
        accept();
    }

    HostAddress address() const { return {"127.0.0.1", acceptor_.local_endpoint().port()}; }

    std::map<std::string, SecretKey> secrets;
    // Sent raw in place of the handshake's first answer, when set.
    std::optional<std::string> firstAnswer;
    std::vector<ServerMessage> greeting;

    std::vector<std::string> codes;
    // The pairing the host stored.
    std::optional<ServerHandshake::SavePairing> paired;
    std::vector<ClientMessage> received;
    std::size_t handshakeFrames = 0;
    bool peerGone = false;

    bool established() const { return channel_ != nullptr; }

    void approve(PairingAnswer answer) { carryOut(handshake_->approve(answer)); }
    void send(const ServerMessage& message) {
        sendRaw(channel_->seal(textBytes(jsonOf(message))).value());
    }
    void sendRaw(Payload payload) { connection_->send(std::move(payload)); }
    void closeConnection() { connection_->cancel(); }

private:
    void accept() {
        acceptor_.async_accept([this](const asio::error_code& error, tcp::socket socket) {
            if (error) {
                return;
            }
            connection_ = FramedConnection::create(std::move(socket));
            handshake_.emplace(hostID_, std::string(kHostName));
            channel_.reset();
            connection_->onFrame([this](Payload payload) { frame(payload); });
            connection_->onClose([this](auto) { peerGone = true; });
            connection_->start();
            accept();
        });
    }

    void frame(const Payload& payload) {
        if (channel_) {
            const auto plain = channel_->open(payload).value();
            auto message =
                decodeClientMessage({reinterpret_cast<const char*>(plain.data()), plain.size()});
            if (message->as<ClientMessage::Ping>()) {
                send(ServerMessage{ServerMessage::Pong{}});
            }
            received.push_back(std::move(message).value());
            return;
        }
        ++handshakeFrames;
        if (firstAnswer) {
            sendRaw(payloadOf(*std::exchange(firstAnswer, std::nullopt)));
            return;
        }
        const auto message =
            decodeHandshakeMessage({reinterpret_cast<const char*>(payload.data()), payload.size()});
        auto events = handshake_->handle(message.value());
        if (!events) {
            connection_->cancel();
            return;
        }
        carryOut(std::move(events).value());
    }

    void carryOut(const ServerHandshake::Events& events) {
        for (const auto& event : events) {
            if (const auto* send = std::get_if<ServerHandshake::Send>(&event)) {
                sendRaw(payloadOf(jsonOf(send->message)));
            } else if (const auto* approve = std::get_if<ServerHandshake::ApprovePairing>(&event)) {
                codes.push_back(approve->code);
            } else if (const auto* lookup = std::get_if<ServerHandshake::LookUpSecret>(&event)) {
                const auto found = secrets.find(lookup->deviceID);
                carryOut(handshake_->secretFound(
                    found == secrets.end() ? std::nullopt : std::optional(found->second)));
            } else if (const auto* save = std::get_if<ServerHandshake::SavePairing>(&event)) {
                paired = *save;
                carryOut(handshake_->pairingSaved());
            } else if (const auto* up = std::get_if<ServerHandshake::Established>(&event)) {
                channel_ = up->channel;
                for (const auto& message : greeting) {
                    this->send(message);
                }
            }
            // Finish: the phone closes first, so nothing is cut short here.
        }
    }

    asio::io_context& io_;
    tcp::acceptor acceptor_;
    const std::string hostID_;
    std::shared_ptr<FramedConnection> connection_;
    std::optional<ServerHandshake> handshake_;
    std::shared_ptr<SecureChannel> channel_;
};

class Recorder final : public RemoteClientDelegate {
public:
    void confirmCode(const ClientHandshake::ConfirmCode& code) override { codes.push_back(code); }
    void paired(const ClientHandshake::Paired& host) override { pairedWith = host; }
    void connected(const std::string& hostID, const std::string& hostName) override {
        connectedTo = hostID + " " + hostName;
    }
    void received(const ServerMessage& message) override { messages.push_back(message); }
    void closed(const std::optional<RemoteClientError>& error) override {
        ended = true;
        endError = error;
    }

    std::vector<ClientHandshake::ConfirmCode> codes;
    std::optional<ClientHandshake::Paired> pairedWith;
    std::string connectedTo;
    std::vector<ServerMessage> messages;
    bool ended = false;
    std::optional<RemoteClientError> endError;
};

class RemoteClientTest : public ::testing::Test {
protected:
    std::shared_ptr<RemoteClient> newClient() {
        return RemoteClient::create(io_, timers_, recorder_);
    }

    // Polls the sockets until the condition holds; the limit only guards a
    // broken test against hanging.
    void runUntil(const std::function<bool()>& condition) {
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (!condition()) {
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the condition never held";
            io_.restart();
            io_.run_one_for(10ms);
        }
    }
    void settle() {
        io_.restart();
        io_.poll();
    }

    std::shared_ptr<RemoteClient> resume(MiniHost& host, const SecretKey& secret,
                                         std::string hostID = std::string(kHostID)) {
        auto client = newClient();
        client->connect(host.address(), ClientHandshake::resume(kPhone, std::move(hostID), secret));
        return client;
    }
    std::shared_ptr<RemoteClient> pair(MiniHost& host,
                                       std::optional<std::string> hostID = std::nullopt) {
        auto client = newClient();
        client->connect(host.address(), ClientHandshake::pair(kPhone, std::move(hostID)));
        return client;
    }

    RemoteClientError endedWith() {
        runUntil([&] { return recorder_->ended; });
        EXPECT_TRUE(recorder_->endError.has_value());
        return recorder_->endError.value_or(RemoteClientError{});
    }

    asio::io_context io_;
    ManualExecutor timers_;
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
    const SecretKey secret_ = SecretKey::random();
};

TEST_F(RemoteClientTest, ResumesAndCarriesMessagesBothWays) {
    MiniHost host(io_);
    host.secrets.emplace(kPhone.deviceID, secret_);
    HostInfo info;
    info.name = "Studio";
    PresentationStatus status;
    status.slide = 3;
    host.greeting = {ServerMessage{ServerMessage::Welcome{info}},
                     ServerMessage{ServerMessage::Status{status}}};
    auto client = resume(host, secret_);

    runUntil([&] { return recorder_->messages.size() == 2; });
    EXPECT_EQ(recorder_->connectedTo, "MAC-1 Studio");
    EXPECT_EQ(client->stage(), RemoteClient::Stage::established);
    EXPECT_EQ(recorder_->messages, host.greeting);

    const ClientMessage next{ClientMessage::Slide{SlideCommand::next}};
    const ClientMessage ping{ClientMessage::Ping{}};
    ASSERT_TRUE(client->send(next).ok());
    ASSERT_TRUE(client->send(ping).ok());
    runUntil([&] { return recorder_->messages.size() == 3; });
    EXPECT_EQ(host.received, (std::vector{next, ping}));
    EXPECT_TRUE(recorder_->messages.back().as<ServerMessage::Pong>());

    client->close();
    runUntil([&] { return recorder_->ended && host.peerGone; });
    EXPECT_FALSE(recorder_->endError);
    EXPECT_EQ(client->send(ping).error(), RemoteClient::SendError::notConnected);
}

// The phone's user and the host's user answer in either order.
class PairingOrder : public RemoteClientTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PairingOrder, ShowsTheHostsCodeAndHandsOverTheSecretThatThenResumes) {
    const bool hostFirst = GetParam();
    MiniHost host(io_);
    auto client = pair(host, std::string(kHostID));
    runUntil([&] { return !recorder_->codes.empty() && !host.codes.empty(); });
    EXPECT_EQ(recorder_->codes[0].code, host.codes[0]);
    EXPECT_EQ(recorder_->codes[0].hostName, kHostName);
    EXPECT_EQ(client->stage(), RemoteClient::Stage::awaitingUser);

    if (hostFirst) {
        host.approve(PairingAnswer::allow);
        settle();
    }
    client->answerCode(PairingAnswer::allow);
    if (!hostFirst) {
        runUntil([&] { return host.handshakeFrames == 3; });  // hello, nonce, confirmation
        host.approve(PairingAnswer::allow);
    }
    runUntil([&] { return recorder_->ended; });
    ASSERT_TRUE(recorder_->pairedWith && host.paired);
    EXPECT_FALSE(recorder_->endError);
    EXPECT_EQ(recorder_->pairedWith->hostID, kHostID);
    EXPECT_EQ(recorder_->pairedWith->secret, host.paired->secret);
    EXPECT_EQ(host.paired->deviceID, kPhone.deviceID);

    // The host keeps what it was given; the phone resumes with its copy.
    host.secrets.emplace(kPhone.deviceID, host.paired->secret);
    recorder_->ended = false;
    auto again = resume(host, recorder_->pairedWith->secret);
    runUntil([&] { return again->stage() == RemoteClient::Stage::established; });
}

INSTANTIATE_TEST_SUITE_P(RemoteClient, PairingOrder, ::testing::Bool(), [](const auto& param) {
    return param.param ? "HostFirst" : "PhoneFirst";
});

TEST_F(RemoteClientTest, ACodeTheUserDoesNotConfirmEndsThePairingQuietly) {
    MiniHost host(io_);
    auto client = pair(host);
    runUntil([&] { return !recorder_->codes.empty(); });
    client->answerCode(PairingAnswer::deny);
    runUntil([&] { return recorder_->ended && host.peerGone; });
    EXPECT_FALSE(recorder_->endError);
    EXPECT_FALSE(recorder_->pairedWith);
    host.approve(PairingAnswer::allow);  // no confirmation came: nothing to accept
    EXPECT_FALSE(host.paired);
}

TEST_F(RemoteClientTest, RejectionsCarryTheirReasonInWords) {
    struct Case {
        RejectReason reason;
        std::string words;
    };
    const std::vector<Case> cases{
        {RejectReason::unknownDevice,
         "rejected: this computer is not paired with that host; run varelo-remote pair"},
        {RejectReason::versionMismatch,
         "rejected: the host speaks another version of the protocol; update Varelo or "
         "varelo-remote"},
        {RejectReason::denied, "rejected: the host declined"},
        {RejectReason::protocolError, "rejected: the host reported a protocol error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        recorder_ = std::make_shared<Recorder>();
        MiniHost host(io_);
        host.firstAnswer = jsonOf(HandshakeMessage{HandshakeMessage::Reject{c.reason}});
        auto client = resume(host, secret_);
        const auto error = endedWith();
        EXPECT_EQ(error.kind, Kind::rejected);
        EXPECT_EQ(error.reason, c.reason);
        EXPECT_EQ(error.describe(), c.words);
    }
}

TEST_F(RemoteClientTest, TheHostsOwnRefusalsEndTheConnection) {
    {
        SCOPED_TRACE("resume of a device the host does not know");
        MiniHost host(io_);
        auto client = resume(host, secret_);
        EXPECT_EQ(endedWith().reason, RejectReason::unknownDevice);
    }
    {
        SCOPED_TRACE("the host's user declines while ours looks at the code");
        recorder_ = std::make_shared<Recorder>();
        MiniHost host(io_);
        auto client = pair(host);
        runUntil([&] { return !host.codes.empty() && !recorder_->codes.empty(); });
        host.approve(PairingAnswer::deny);
        EXPECT_EQ(endedWith().reason, RejectReason::denied);
        EXPECT_FALSE(recorder_->pairedWith);
    }
}

TEST_F(RemoteClientTest, AHostWhoseAnswersDoNotCheckOutIsLeft) {
    struct Case {
        std::string what;
        std::function<void(MiniHost&)> setUp;
        std::string expectHostID;
        Kind kind;
    };
    const std::vector<Case> cases{
        {"the host holds another secret",
         [](MiniHost& h) { h.secrets.emplace(kPhone.deviceID, SecretKey::random()); },
         std::string(kHostID), Kind::authenticationFailed},
        {"another host answers at the address",
         [&](MiniHost& h) { h.secrets.emplace(kPhone.deviceID, secret_); }, "MAC-OTHER",
         Kind::wrongHost},
        {"the answer is not a handshake message", [](MiniHost& h) { h.firstAnswer = "hello"; },
         std::string(kHostID), Kind::protocolError},
        {"the answer is out of place",
         [](MiniHost& h) {
             h.firstAnswer = jsonOf(HandshakeMessage{HandshakeMessage::PairReveal{Bytes(32, 1)}});
         },
         std::string(kHostID), Kind::protocolError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recorder_ = std::make_shared<Recorder>();
        MiniHost host(io_);
        c.setUp(host);
        auto client = resume(host, secret_, c.expectHostID);
        EXPECT_EQ(endedWith().kind, c.kind);
        EXPECT_TRUE(recorder_->connectedTo.empty());
        runUntil([&] { return host.peerGone; });
    }
}

TEST_F(RemoteClientTest, AfterResumingABadRecordOrAClosedHostEndsTheConnection) {
    MiniHost host(io_);
    host.secrets.emplace(kPhone.deviceID, secret_);
    auto client = resume(host, secret_);
    runUntil([&] { return host.established(); });
    host.sendRaw(payloadOf("not sealed at all"));
    const auto error = endedWith();
    EXPECT_EQ(error.kind, Kind::protocolError);
    EXPECT_EQ(error.describe(), "protocol error: a record from the host does not open");

    recorder_ = std::make_shared<Recorder>();
    MiniHost second(io_);
    second.secrets.emplace(kPhone.deviceID, secret_);
    auto other = resume(second, secret_);
    runUntil([&] { return other->stage() == RemoteClient::Stage::established; });
    second.closeConnection();
    // A close or a reset, as the host's kernel decides.
    const auto lost = endedWith();
    EXPECT_EQ(lost.kind, Kind::connectionLost);
    EXPECT_TRUE(lost.describe().starts_with("connection lost: ")) << lost.describe();
}

TEST_F(RemoteClientTest, DiallingFailuresSayWhatWentWrong) {
    std::uint16_t freePort = 0;
    {
        tcp::acceptor probe(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        freePort = probe.local_endpoint().port();
    }
    auto refused = newClient();
    refused->connect({"127.0.0.1", freePort}, ClientHandshake::pair(kPhone, std::nullopt));
    const auto error = endedWith();
    EXPECT_EQ(error.kind, Kind::connectionRefused);
    EXPECT_EQ(error.describe(), "connection refused by 127.0.0.1:" + std::to_string(freePort) +
                                    "; is Varelo running there?");

    recorder_ = std::make_shared<Recorder>();
    auto unknown = newClient();
    unknown->connect({"no-such-host.invalid", 5000}, ClientHandshake::pair(kPhone, std::nullopt));
    EXPECT_EQ(endedWith().describe(), "host not found: no-such-host.invalid:5000");
}

TEST_F(RemoteClientTest, AHostThatSaysNothingTimesOutOnTheClock) {
    tcp::acceptor silent(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket accepted(io_);
    silent.async_accept(accepted, [](const asio::error_code&) {});
    auto client = newClient();
    client->connect({"127.0.0.1", silent.local_endpoint().port()},
                    ClientHandshake::pair(kPhone, std::nullopt));
    runUntil([&] { return client->stage() == RemoteClient::Stage::handshaking; });

    timers_.advance(RemoteClient::Limits{}.answer - 1ms);
    settle();
    EXPECT_FALSE(recorder_->ended);
    timers_.advance(1ms);
    EXPECT_EQ(endedWith().kind, Kind::timedOut);
}

TEST_F(RemoteClientTest, AfterConfirmingTheClientWaitsForTheHostsUserUpToItsLimit) {
    MiniHost host(io_);
    auto client = pair(host);
    runUntil([&] { return !recorder_->codes.empty(); });
    timers_.advance(1h);  // our own user takes their time: no limit applies
    settle();
    ASSERT_FALSE(recorder_->ended);

    client->answerCode(PairingAnswer::allow);
    timers_.advance(RemoteClient::Limits{}.approval - 1ms);
    settle();
    EXPECT_FALSE(recorder_->ended);
    timers_.advance(1ms);
    EXPECT_EQ(endedWith().kind, Kind::timedOut);
}

TEST_F(RemoteClientTest, SendingNeedsAChannelAndAWritableMessage) {
    MiniHost host(io_);
    host.secrets.emplace(kPhone.deviceID, secret_);
    auto client = resume(host, secret_);
    const ClientMessage ping{ClientMessage::Ping{}};
    EXPECT_EQ(client->send(ping).error(), RemoteClient::SendError::notConnected);
    runUntil([&] { return client->stage() == RemoteClient::Stage::established; });
    const ClientMessage nowhere{ClientMessage::PointerMove{std::nan(""), 0.5}};
    EXPECT_EQ(client->send(nowhere).error(), RemoteClient::SendError::notEncodable);
    EXPECT_TRUE(client->send(ping).ok());
}

TEST(HostAddress, ReadsNamesAndAddressesWithTheirPort) {
    struct Case {
        std::string text;
        std::optional<HostAddress> address;
    };
    const std::vector<Case> cases{
        {"192.0.2.7:5000", HostAddress{"192.0.2.7", 5000}},
        {"studio.local:65535", HostAddress{"studio.local", 65535}},
        {"[2001:db8::7]:1", HostAddress{"2001:db8::7", 1}},
        {"[fe80::1%eth0]:80", HostAddress{"fe80::1%eth0", 80}},
        {"2001:db8::7:5000", std::nullopt},  // which group is the port?
        {"studio", std::nullopt},
        {"studio:", std::nullopt},
        {":5000", std::nullopt},
        {"studio:0", std::nullopt},
        {"studio:65536", std::nullopt},
        {"studio:+80", std::nullopt},
        {"my studio:80", std::nullopt},
        {"[192.0.2.7]:80", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HostAddress::parse(c.text), c.address) << c.text;
        if (c.address) {
            EXPECT_EQ(c.address->text(), c.text);
        }
    }
}

}  // namespace
}  // namespace varelo
