// The server's listener, its advertisement and its state reports, its
// socket options, and its end.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>

#include "link/ServerTesting.h"
#include "varelo/base/IoExecutor.h"
#include "varelo/link/KeyPair.h"
#include "varelo/link/PairingRequest.h"
#include "varelo/link/RemotePeer.h"
#include "varelo/platform/SettingsKeys.h"
#include "varelo/testing/MemoryKeychain.h"

using namespace std::chrono_literals;

namespace varelo::test {
namespace {

// Lowers the descriptor limit so that one more descriptor can be opened (a
// phone's socket) and no other, until restore() or the end of the scope.
class OneMoreDescriptor {
public:
    OneMoreDescriptor() = default;
    OneMoreDescriptor(const OneMoreDescriptor&) = delete;
    OneMoreDescriptor& operator=(const OneMoreDescriptor&) = delete;
    ~OneMoreDescriptor() { (void)restore(); }

    ::testing::AssertionResult lower() {
        const int lowestFree = ::open("/dev/null", O_RDONLY);
        if (lowestFree < 0) {
            return ::testing::AssertionFailure() << "no descriptor to probe with";
        }
        ::close(lowestFree);
        rlimit saved{};
        if (getrlimit(RLIMIT_NOFILE, &saved) != 0) {
            return ::testing::AssertionFailure() << "getrlimit failed";
        }
        rlimit tight = saved;
        tight.rlim_cur = static_cast<rlim_t>(lowestFree) + 1;
        if (setrlimit(RLIMIT_NOFILE, &tight) != 0) {
            return ::testing::AssertionFailure() << "setrlimit failed";
        }
        saved_ = saved;
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult restore() {
        if (saved_ && setrlimit(RLIMIT_NOFILE, &*saved_) != 0) {
            return ::testing::AssertionFailure() << "the descriptor limit was not restored";
        }
        saved_.reset();
        return ::testing::AssertionSuccess();
    }

private:
    std::optional<rlimit> saved_;
};

using asio::ip::tcp;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using State = RemoteServer::State;

std::uint16_t portOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    }
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

// This process's listening socket on the port, or -1.
int listeningSocket(std::uint16_t port) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        int accepting = 0;
        socklen_t size = sizeof accepting;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &size) != 0 || !accepting) {
            continue;
        }
        sockaddr_storage address{};
        socklen_t addressSize = sizeof address;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressSize) == 0 &&
            portOf(address) == port) {
            return fd;
        }
    }
    return -1;
}

int socketOption(tcp::socket& socket, int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    EXPECT_EQ(getsockopt(socket.native_handle(), level, name, &value, &size), 0) << name;
    return value;
}

std::vector<std::string> stateLines(const RecordingDelegate& delegate) {
    std::vector<std::string> lines;
    for (const auto& state : delegate.states) {
        lines.push_back(state.describe());
    }
    return lines;
}

using RemoteServerTest = ServerTest;

TEST_F(RemoteServerTest, StartsThenAdvertisesItselfOnceRegistered) {
    // Peer-to-peer links do not exist on Linux: the setting changes nothing.
    ASSERT_TRUE(settings->setBoolean(settings::noPeerToPeer, true).ok());
    advertiser->answer = AdvertiserLog::Answer::stayQuiet;
    ASSERT_NO_FATAL_FAILURE(
        startServer(std::nullopt, [&] { return !advertiser->advertised.empty(); }));
    pump();
    EXPECT_THAT(stateLines(*delegate), ElementsAre("starting"));
    const std::uint16_t port = server->port();
    ASSERT_NE(port, 0);
    EXPECT_THAT(
        advertiser->advertised,
        ElementsAre(ServiceAdvertiser::Service{
            hostName, "_varelo._tcp", port, {{"id", hostID}, {"v", "1"}, {"os", "linux"}}}));

    advertiser->report([](ServiceAdvertiserDelegate& d) { d.serviceRegistered(hostName); });
    ASSERT_TRUE(runUntil([&] { return delegate->states.size() == 2; }));
    EXPECT_EQ(delegate->states.back(), State::advertising(port));

    // A second start while listening changes nothing.
    server->start();
    pump();
    EXPECT_EQ(delegate->states.size(), 2u);
    EXPECT_EQ(advertiser->advertised.size(), 1u);

    // Every address: IPv4 and, where the machine has it, IPv6.
    auto phone = connectedPhone("A");
    tcp::socket v6(io);
    asio::error_code error;
    v6.open(tcp::v6(), error);
    if (!error) {
        v6.connect(tcp::endpoint(asio::ip::address_v6::loopback(), port), error);
        EXPECT_FALSE(error) << error.message();
    }
}

TEST_F(RemoteServerTest, FixedPortInUseFailsForGoodUntilStartedAgain) {
    tcp::acceptor blocker(io, tcp::endpoint(tcp::v4(), 0));
    const std::uint16_t taken = blocker.local_endpoint().port();
    ASSERT_NO_FATAL_FAILURE(startServer(taken));
    ASSERT_EQ(delegate->states.size(), 1u);
    const auto* failed = delegate->states[0].as<State::Failed>();
    ASSERT_TRUE(failed);
    EXPECT_THAT(failed->message, StartsWith("Cannot listen on port " + std::to_string(taken)));
    advance(1h);
    EXPECT_EQ(delegate->states.size(), 1u) << "no retry after a listener that cannot be made";
    EXPECT_THAT(advertiser->advertised, IsEmpty());

    blocker.close();
    server->start();
    ASSERT_TRUE(runUntil([&] { return delegate->states.size() == 3; }));
    EXPECT_THAT(stateLines(*delegate).back(), "advertising(" + std::to_string(taken) + ")");
}

// Phones that know this host by its address find it again after a restart.
TEST_F(RemoteServerTest, AStartAsksForThePortTheLastOneListenedOn) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    const std::uint16_t first = port();
    EXPECT_EQ(settings->unsigned32(settings::listenPort), first);
    server.reset();

    delegate = std::make_shared<RecordingDelegate>();
    ASSERT_NO_FATAL_FAILURE(startServer());
    EXPECT_EQ(port(), first);
    EXPECT_THAT(delegate->lines,
                ElementsAre("state starting", "state advertising(" + std::to_string(first) + ")"));
    auto phone = connectedPhone("A");
}

TEST_F(RemoteServerTest, AKeptPortThatIsTakenGivesWayToAnyFreeOne) {
    // Taken on IPv4 alone: the dual-stack listener cannot have it either.
    tcp::acceptor blocker(io, tcp::endpoint(tcp::v4(), 0));
    const std::uint16_t taken = blocker.local_endpoint().port();
    ASSERT_TRUE(settings->setInteger(settings::listenPort, taken).ok());

    ASSERT_NO_FATAL_FAILURE(startServer());
    const std::uint16_t now = port();
    ASSERT_NE(now, 0);
    EXPECT_NE(now, taken);
    EXPECT_THAT(delegate->lines,
                ElementsAre("moved " + std::to_string(taken) + " " + std::to_string(now),
                            "state starting", "state advertising(" + std::to_string(now) + ")"));
    EXPECT_EQ(settings->unsigned32(settings::listenPort), now) << "the new port is kept";
    auto phone = connectedPhone("A");

    // A kept value that names no port is no port to ask for.
    server.reset();
    ASSERT_TRUE(settings->setInteger(settings::listenPort, 70000).ok());
    delegate = std::make_shared<RecordingDelegate>();
    ASSERT_NO_FATAL_FAILURE(startServer());
    EXPECT_NE(port(), 0);
    EXPECT_THAT(delegate->lines, ElementsAre("state starting", StartsWith("state advertising(")));
}

TEST_F(RemoteServerTest, BrokenListenerFailsThenOpensAgainThreeSecondsLater) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    const int fd = listeningSocket(port());
    ASSERT_GE(fd, 0);
    delegate->states.clear();

    // The system takes the listener away under the server.
    ASSERT_EQ(::shutdown(fd, SHUT_RDWR), 0);
    ASSERT_TRUE(runUntil([&] { return !delegate->states.empty(); }));
    const auto* failed = delegate->states[0].as<State::Failed>();
    ASSERT_TRUE(failed);
    EXPECT_THAT(failed->message, HasSubstr("listener"));
    EXPECT_EQ(advertiser->stops, 1) << "a dead port stays advertised";

    advance(RemoteServer::restartDelay - 1ms);
    EXPECT_EQ(delegate->states.size(), 1u);
    queue.advance(1ms);
    ASSERT_TRUE(runUntil([&] { return delegate->states.size() == 3; }));
    EXPECT_EQ(delegate->states[1], State::starting());
    EXPECT_EQ(delegate->states[2], State::advertising(server->port()));
    ASSERT_EQ(advertiser->advertised.size(), 2u);
    EXPECT_EQ(advertiser->advertised[1].port, server->port());
    auto phone = connectedPhone("A");
}

// Out of descriptors, accepting waits a moment and tries again; the
// listener is not given up.
TEST_F(RemoteServerTest, AcceptingWithoutDescriptorsWaitsAndTriesAgain) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime opens pipes of its own to check object types
    // and to report, so it fails too while descriptors run out.
    GTEST_SKIP() << "runs out of descriptors, which the sanitizer runtime needs itself";
#endif
    ASSERT_NO_FATAL_FAILURE(startServer());
    knownDevice("A");
    std::unique_ptr<TestPhone> phone;
    {
        // Room for the phone's socket and nothing more: the accept fails.
        OneMoreDescriptor limit;
        ASSERT_TRUE(limit.lower());
        phone = this->phone(ClientHandshake::resume({"A", "Phone A"}, hostID, knownDevice("A")));
        pump();
        ASSERT_TRUE(limit.restore());
    }
    phone->hello();
    pump();
    EXPECT_FALSE(phone->channel) << "accepted while out of descriptors";
    advance(RemoteServer::acceptRetryDelay);
    ASSERT_TRUE(runUntil([&] { return phone->channel != nullptr; }));
    EXPECT_THAT(stateLines(*delegate),
                ElementsAre("starting", "advertising(" + std::to_string(port()) + ")"));
}

// Out of descriptors while a connection sits idle in its handshake: that
// one is closed and the new phone accepted at once, with no pause; a pairing
// waiting for its user stays.
TEST_F(RemoteServerTest, OutOfDescriptorsAnIdleHandshakeMakesRoomAtOnce) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "runs out of descriptors, which the sanitizer runtime needs itself";
#endif
    ASSERT_NO_FATAL_FAILURE(startServer());
    auto pairing = pairingPhone("P", "Ana's phone");
    RawClient idle(io, port());
    ASSERT_TRUE(runUntil([&] { return server->handshakeCount() == 2; }));
    std::unique_ptr<TestPhone> phone;
    {
        OneMoreDescriptor limit;
        ASSERT_TRUE(limit.lower());
        phone = this->phone(ClientHandshake::resume({"A", "Phone A"}, hostID, knownDevice("A")));
        const bool roomMade = runUntil([&] { return idle.closed(); });
        ASSERT_TRUE(limit.restore());
        ASSERT_TRUE(roomMade);
    }
    phone->hello();
    ASSERT_TRUE(runUntil([&] { return phone->channel != nullptr; }));
    EXPECT_FALSE(pairing->closed);
    EXPECT_TRUE(delegate->requests.at(0)->awaitsAnswer());
}

// More than a few handshakes from one address: each new one closes the
// oldest that sent nothing; a phone mid-handshake, a pairing waiting for its
// user and an established phone stay.
TEST_F(RemoteServerTest, HandshakesFromOneAddressAreCappedOldestIdleFirst) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    auto connected = connectedPhone("A");
    auto pairing = pairingPhone("P", "Ana's phone");
    std::vector<std::unique_ptr<RawClient>> silent;
    silent.push_back(std::make_unique<RawClient>(io, port()));
    // A resume hello without its finish: it has spoken.
    auto speaking = phone(std::nullopt);
    const KeyPair key = KeyPair::generate();
    speaking->sendHandshake(HandshakeMessage{
        ClientHello{1, ClientHello::Mode::resume, "A", "Phone A",
                    Bytes(key.publicKey().begin(), key.publicKey().end()), Bytes(32, 1)}});
    ASSERT_TRUE(runUntil([&] { return speaking->handshakeMessages.size() == 1; }));
    while (server->handshakeCount() < RemoteServer::maxHandshakesPerAddress) {
        silent.push_back(std::make_unique<RawClient>(io, port()));
        ASSERT_TRUE(runUntil([&] { return server->handshakeCount() == silent.size() + 2; }));
    }

    std::vector<std::unique_ptr<RawClient>> newcomers;
    for (std::size_t next = 0; next < 2; ++next) {
        newcomers.push_back(std::make_unique<RawClient>(io, port()));
        ASSERT_TRUE(runUntil([&] { return silent[next]->closed(); }));
        pump();
        EXPECT_EQ(server->handshakeCount(), RemoteServer::maxHandshakesPerAddress);
        std::size_t closed = 0;
        for (const auto& client : silent) {
            closed += client->closed() ? 1 : 0;
        }
        EXPECT_EQ(closed, next + 1);
        EXPECT_FALSE(newcomers.back()->closed());
    }
    EXPECT_FALSE(speaking->closed);
    EXPECT_FALSE(pairing->closed);
    EXPECT_TRUE(delegate->requests.at(0)->awaitsAnswer());
    connected->send(ClientMessage{ClientMessage::Ping{}});
    ASSERT_TRUE(runUntil([&] { return connected->messages.size() == 1; }));
}

// When every handshake from the address waits for its user, the oldest
// pairing gives way, reported as cancelled: a newcomer always gets in.
TEST_F(RemoteServerTest, OnlyPairingsLeftTheOldestGivesWay) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    std::vector<std::unique_ptr<TestPhone>> pairings;
    for (std::size_t i = 0; i < RemoteServer::maxHandshakesPerAddress; ++i) {
        pairings.push_back(pairingPhone("P" + std::to_string(i), "Phone " + std::to_string(i)));
    }
    auto phone = connectedPhone("B");
    ASSERT_TRUE(runUntil([&] { return pairings.front()->closed && !delegate->cancelled.empty(); }));
    EXPECT_EQ(delegate->cancelled.front(), delegate->requests.front());
    EXPECT_EQ(delegate->cancelled.size(), 1u);
    EXPECT_FALSE(pairings.back()->closed);
}

// Handshakes from many addresses: the cap in all makes room for a new phone
// by closing the oldest idle one.
TEST_F(RemoteServerTest, HandshakesInAllAreCappedAndANewPhoneStillGetsIn) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    std::vector<std::unique_ptr<RawClient>> crowd;
    for (std::size_t i = 0; i < RemoteServer::maxHandshakes; ++i) {
        // 127.0.0.2 onwards, each address within its own cap.
        const auto host = static_cast<std::uint32_t>(2 + i / RemoteServer::maxHandshakesPerAddress);
        crowd.push_back(
            std::make_unique<RawClient>(io, port(), asio::ip::address_v4((127U << 24) | host)));
    }
    ASSERT_TRUE(runUntil([&] { return server->handshakeCount() == RemoteServer::maxHandshakes; }));

    auto phone = connectedPhone("B");
    ASSERT_TRUE(phone->channel);
    EXPECT_TRUE(crowd.front()->closed());
    pump();
    std::size_t closed = 0;
    for (const auto& client : crowd) {
        closed += client->closed() ? 1 : 0;
    }
    EXPECT_EQ(closed, 1u);
    EXPECT_EQ(server->handshakeCount(), RemoteServer::maxHandshakes - 1);
}

TEST_F(RemoteServerTest, LostAdvertisementFailsWhilePhonesStillConnect) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    const std::uint16_t port = server->port();
    delegate->lines.clear();

    advertiser->report([](ServiceAdvertiserDelegate& d) {
        d.advertisingFailed("Cannot advertise on the local network: Avahi is gone.");
    });
    ASSERT_TRUE(runUntil([&] { return !delegate->lines.empty(); }));
    EXPECT_EQ(delegate->states.back().as<State::Failed>()->port, port)
        << "phones can still come by address";
    auto phone = connectedPhone("A");
    // Back under another name after a collision: still advertising.
    advertiser->report([](ServiceAdvertiserDelegate& d) {
        d.serviceRenamed(hostName, std::string(hostName) + " #2");
        d.serviceRegistered(std::string(hostName) + " #2");
    });
    ASSERT_TRUE(runUntil([&] { return delegate->lines.size() == 3; }));
    EXPECT_THAT(delegate->lines,
                ElementsAre("state failed(Cannot advertise on the local network: Avahi is gone.)",
                            "connected A", "state advertising(" + std::to_string(port) + ")"));
}

TEST_F(RemoteServerTest, DestroyingTheServerClosesEverythingAndReportsNothingMore) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    auto connected = connectedPhone("A");
    auto pairing = pairingPhone("P", "Ana's phone");
    auto silent = phone(std::nullopt);
    const auto peer = delegate->peers.at(0);
    const auto request = delegate->requests.at(0);

    // A message whose report is on its way to the main thread.
    connected->send(ClientMessage{ClientMessage::Slide{SlideCommand::next}});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (main.queued() == 0 && std::chrono::steady_clock::now() < deadline) {
        io.restart();
        io.run_one_for(1ms);
    }
    ASSERT_EQ(main.queued(), 1u);
    const auto lines = delegate->lines;

    server.reset();
    EXPECT_FALSE(advertiser->alive) << "the advertisement outlives the server";
    ASSERT_TRUE(runUntil([&] { return connected->closed && pairing->closed && silent->closed; }));
    peer->send(ServerMessage{ServerMessage::Pong{}});
    peer->disconnect();
    request->respond(PairingAnswer::allow);
    EXPECT_FALSE(request->awaitsAnswer());
    advance(1h);
    EXPECT_EQ(delegate->lines, lines);
    EXPECT_THAT(delegate->cancelled, IsEmpty());
}

// The production arrangement: the server on its SerialExecutor, the phone
// and the main thread's work on the test thread. Sends, answers and
// disconnects cross from the main thread while frames flow both ways (run
// under ThreadSanitizer too).
TEST(RemoteServerThreads, PairResumeAndTalkWithTheServerOnItsOwnThread) {
    SerialExecutor queue("varelo.server");
    ManualExecutor main;
    asio::io_context phoneIo;
    const auto delegate = std::make_shared<RecordingDelegate>();
    const auto advertiser = std::make_shared<AdvertiserLog>();
    // The pairing store's keychain calls on a thread of their own.
    SerialExecutor keychainQueue("test.keychain");
    const auto keychain = std::make_shared<MemoryKeychain>();

    auto server =
        RemoteServer::create("HOST", "Host", std::nullopt,
                             {queue.context(), queue, main, std::make_shared<MemorySettingsStore>(),
                              advertiser->factory(advertiser)});
    server->setPairingStore(PairingStore::create(
        std::make_shared<MemorySettingsStore>(), keychain, keychainQueue,
        std::string(PairingStore::defaultService),
        PairingStore::defaultsKeyFor(PairingStore::defaultService)));
    server->setDelegate(delegate);
    server->start();
    const auto runUntil = [&](const std::function<bool()>& done) {
        return pumpUntil(phoneIo, main, done);
    };
    ASSERT_TRUE(runUntil([&] {
        return !delegate->states.empty() && delegate->states.back().as<State::Advertising>();
    }));
    const std::uint16_t port = delegate->states.back().as<State::Advertising>()->port;

    TestPhone pairing(phoneIo, port, ClientHandshake::pair({"T", "Threads"}, "HOST"), main);
    pairing.hello();
    ASSERT_TRUE(runUntil([&] { return pairing.code && !delegate->requests.empty(); }));
    delegate->requests[0]->respond(PairingAnswer::allow);
    pairing.confirm(PairingAnswer::allow);
    ASSERT_TRUE(runUntil([&] { return pairing.secret && !delegate->lines.empty() &&
                                      delegate->lines.back() == "paired T Threads"; }));
    EXPECT_EQ(keychain->item(PairingStore::defaultService, "T")->secret, *pairing.secret);

    TestPhone phone(phoneIo, port,
                    ClientHandshake::resume({"T", "Threads"}, "HOST", *pairing.secret), main);
    phone.hello();
    ASSERT_TRUE(runUntil([&] { return phone.channel && !delegate->peers.empty(); }));
    const auto peer = delegate->peers[0];
    constexpr int count = 200;
    for (int i = 1; i <= count; ++i) {
        phone.send(ClientMessage{ClientMessage::GoToSlide{i}});
        peer->send(ServerMessage{ServerMessage::Notice{std::to_string(i)}});
    }
    const auto receivedLine = [](int slide) {
        return "received T {\"goToSlide\":{\"_0\":" + std::to_string(slide) + "}}";
    };
    ASSERT_TRUE(runUntil([&] {
        return phone.messages.size() == count && delegate->lines.back() == receivedLine(count);
    }));
    const std::vector<std::string> received(delegate->lines.end() - count, delegate->lines.end());
    for (int i = 1; i <= count; ++i) {
        EXPECT_EQ(phone.messages[i - 1], ServerMessage{ServerMessage::Notice{std::to_string(i)}});
        EXPECT_EQ(received[i - 1], receivedLine(i));
    }

    server->disconnectDevice("T");
    ASSERT_TRUE(
        runUntil([&] { return phone.closed && delegate->lines.back() == "disconnected T"; }));

    std::promise<void> gone;
    asio::post(queue.context(), [&] {
        server.reset();
        gone.set_value();
    });
    gone.get_future().wait();
}

// The options of an accepted connection, seen from the socket itself: on an
// IPv4 listener, and on the dual-stack listener the server opens, reached
// over IPv4 and IPv6.
TEST(RemoteServerSockets, AcceptedConnectionsGetTheLatencyOptions) {
    struct Case {
        const char* name;
        tcp listenerFamily;
        asio::ip::address dial;
    };
    const std::vector<Case> cases{
        {"IPv4", tcp::v4(), asio::ip::address_v4::loopback()},
        {"IPv4 on the dual-stack listener", tcp::v6(), asio::ip::address_v4::loopback()},
        {"IPv6", tcp::v6(), asio::ip::address_v6::loopback()},
    };
    asio::io_context io;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tcp::acceptor acceptor(io);
        acceptor.open(c.listenerFamily);
        if (c.listenerFamily == tcp::v6()) {
            acceptor.set_option(asio::ip::v6_only(false));
        }
        acceptor.bind(tcp::endpoint(c.listenerFamily, 0));
        acceptor.listen();
        tcp::socket phone(io);
        phone.connect(tcp::endpoint(c.dial, acceptor.local_endpoint().port()));
        tcp::socket accepted = acceptor.accept();

        RemoteServer::tuneConnection(accepted);
        EXPECT_EQ(socketOption(accepted, IPPROTO_TCP, TCP_NODELAY), 1);
        EXPECT_EQ(socketOption(accepted, SOL_SOCKET, SO_KEEPALIVE), 1);
        EXPECT_EQ(socketOption(accepted, IPPROTO_TCP, TCP_KEEPIDLE), 10);
        EXPECT_EQ(socketOption(accepted, IPPROTO_TCP, TCP_KEEPINTVL), 5);
        EXPECT_EQ(socketOption(accepted, IPPROTO_TCP, TCP_KEEPCNT), 3);
        EXPECT_EQ(socketOption(accepted, IPPROTO_TCP, TCP_USER_TIMEOUT), 25'000);
        EXPECT_EQ(socketOption(accepted, SOL_SOCKET, SO_PRIORITY), 6);
        if (c.dial.is_v4()) {
            EXPECT_EQ(socketOption(accepted, IPPROTO_IP, IP_TOS), 0x88);
        } else {
            EXPECT_EQ(socketOption(accepted, IPPROTO_IPV6, IPV6_TCLASS), 0x88);
        }
    }
}

}  // namespace
}  // namespace varelo::test
