/*
 * Drives a RemoteServer and simulated clients over real loopback sockets from the test's own
 * thread. Phones and raw clients connect to the server's port, and the run loops then alternate
 * between socket handlers and queued tasks until a condition holds. What happens along the way is
 * recorded in plain members of the phone, the delegate and the advertiser log, which those
 * conditions and the tests read. Nothing moves between calls to a run loop, so a test has to act
 * first, then run, then look at the records.
 */
#include "link/ServerTesting.h"

#include <asio/connect.hpp>
#include <asio/write.hpp>

#include "varelo/link/PairingRequest.h"
#include "varelo/link/RemotePeer.h"
#include "varelo/link/SecureChannel.h"
#include "varelo/protocol/Json.h"

using namespace std::chrono_literals;

namespace varelo::test {
namespace {

using asio::ip::tcp;

// The view borrows the bytes, so it must not outlive them.
std::string_view asText(const Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

class FakeAdvertiser final : public ServiceAdvertiser {
public:
    explicit FakeAdvertiser(std::shared_ptr<AdvertiserLog> log) : log_(std::move(log)) {
        log_->alive = true;
    }
    ~FakeAdvertiser() override { log_->alive = false; }

    // With any answer other than registerAtOnce the service is only recorded, and the delegate
    // hears nothing until someone calls report on the log.
    void advertise(Service service) override {
        log_->advertised.push_back(service);
        if (log_->answer == AdvertiserLog::Answer::registerAtOnce) {
            log_->report([name = service.name](ServiceAdvertiserDelegate& delegate) {
                delegate.serviceRegistered(name);
            });
        }
    }
    void stop() override { ++log_->stops; }

private:
    const std::shared_ptr<AdvertiserLog> log_;
};

}  // namespace

// ---- TestPhone ----

TestPhone::TestPhone(asio::io_context& io, std::uint16_t port,
                     std::optional<ClientHandshake> handshake, const Executor& clock)
    : TestPhone(io, tcp::endpoint(asio::ip::address_v4::loopback(), port), std::move(handshake),
                clock) {}

// The connect blocks, but the system completes it for a listening socket before the server has run
// its accept handler, so one thread can play both ends. A refused connection throws.
TestPhone::TestPhone(asio::io_context& io, const tcp::endpoint& host,
                     std::optional<ClientHandshake> handshake, const Executor& clock)
    : clock_(clock), handshake_(std::move(handshake)) {
    tcp::socket socket(io);
    socket.connect(host);
    socket.set_option(tcp::no_delay(true));
    connection_ = FramedConnection::create(std::move(socket));
    connection_->onFrame([this](FramedConnection::Payload payload) { frameArrived(payload); });
    connection_->onClose([this](std::optional<FramedConnection::Error>) {
        closed = true;
        // The time comes from the clock passed in. ServerTest passes its manual queue, so closedAt
        // can be compared with time moved by advance.
        closedAt = clock_.now();
    });
    connection_->start();
}

// Both handlers hold a raw this, so they are removed before the cancel; a callback arriving
// afterwards would reach a destroyed phone.
TestPhone::~TestPhone() {
    connection_->onFrame(nullptr);
    connection_->onClose(nullptr);
    connection_->cancel();
}

// Needs a phone built with a handshake. One built with nullopt can speak only through sendFrame
// and sendHandshake until a test gives it a channel.
void TestPhone::hello() {
    carryOut(handshake_->start());
}

void TestPhone::confirm(PairingAnswer answer) {
    carryOut(handshake_->confirm(answer));
}

void TestPhone::sendFrame(const Bytes& payload) {
    connection_->send(payload);
}

void TestPhone::sendHandshake(const HandshakeMessage& message) {
    sendFrame(bytesOf(encode(message).value()));
}

// Valid only once channel is set, normally by an Established event. Unlike sendHandshake, it seals
// the encoded text before framing it.
void TestPhone::send(const ClientMessage& message) {
    connection_->send(channel->seal(textBytes(encode(message).value())).value());
}

// Seals a record and drops it, so the channel has sealed one record more than the host will ever
// receive.
void TestPhone::skipRecord() {
    [[maybe_unused]] const auto lost = channel->seal(textBytes("{\"ping\":{}}"));
}

void TestPhone::leave() {
    connection_->cancel();
}

// Applies the events in the order given. Send leaves as an unsealed handshake frame even if a
// channel already exists, while ConfirmCode only stores the code: the handshake goes no further
// until the test calls confirm.
void TestPhone::carryOut(ClientHandshake::Events events) {
    using C = ClientHandshake;
    for (auto& event : events) {
        if (auto* send = std::get_if<C::Send>(&event)) {
            sendHandshake(send->message);
        } else if (auto* confirmCode = std::get_if<C::ConfirmCode>(&event)) {
            code = confirmCode->code;
        } else if (auto* established = std::get_if<C::Established>(&event)) {
            channel = established->channel;
        } else if (auto* paired = std::get_if<C::Paired>(&event)) {
            secret = paired->secret;
        } else if (auto* rejected_ = std::get_if<C::Rejected>(&event)) {
            rejected = rejected_->reason;
        }
    }
}

void TestPhone::frameArrived(const Bytes& payload) {
    // The channel decides how a frame is read: once it is set, every later frame is opened as a
    // sealed record and none reaches the handshake. A frame that fails to open or decode fails the
    // test and is not recorded in messages.
    if (channel) {
        const auto plaintext = channel->open(payload);
        ASSERT_TRUE(plaintext.ok()) << "a record from the host did not open";
        auto message = decodeServerMessage(asText(*plaintext));
        ASSERT_TRUE(message.ok()) << asText(*plaintext);
        messages.push_back(std::move(*message));
        return;
    }
    auto message = decodeHandshakeMessage(asText(payload));
    ASSERT_TRUE(message.ok()) << asText(payload);
    handshakeMessages.push_back(*message);
    // Read straight from the message so that a phone without a handshake also records the reason.
    if (const auto* reject = message->as<HandshakeMessage::Reject>()) {
        rejected = reject->reason;
    }
    // After the first failure, later messages are still recorded but no longer fed to the
    // handshake, so failure keeps the first error.
    if (handshake_ && !failure) {
        auto events = handshake_->handle(*message);
        if (events) {
            carryOut(std::move(*events));
        } else {
            failure = events.error();
        }
    }
}

// Runs only the phone's io_context and the main executor; anything else the condition depends on
// must progress elsewhere. The limit is 20 s of real time, and the condition is tested once more
// at the end, so success in the last round still counts.
bool pumpUntil(asio::io_context& phoneIo, ManualExecutor& main,
               const std::function<bool()>& done) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        // An io_context that has run out of work stays stopped, and poll would then return 0
        // without running newly added handlers.
        phoneIo.restart();
        if (phoneIo.poll() + main.runPending() == 0) {
            phoneIo.restart();
            phoneIo.run_one_for(1ms);
        }
    }
    return done();
}

// ---- RawClient ----

RawClient::RawClient(asio::io_context& io, std::uint16_t port, asio::ip::address_v4 from)
    : state_(std::make_shared<State>(io)) {
    state_->socket.open(tcp::v4());
    // Port 0 lets the system choose a free port, while the address decides where the server sees
    // the client coming from. It must belong to this machine, and the socket must be open before
    // it can be bound.
    state_->socket.bind(tcp::endpoint(from, 0));
    state_->socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    readOn(state_);
}

// Closing aborts the pending read, whose handler still runs later on the io_context. It touches
// only the shared State that it owns itself, so the client may be gone by then.
RawClient::~RawClient() {
    asio::error_code ignored;
    state_->socket.close(ignored);
}

void RawClient::write(const Bytes& bytes) {
    asio::write(state_->socket, asio::buffer(bytes));
}

// Discards what arrives and reads again, because a pending read is what reveals that the server
// has closed the connection. Any error, end of stream included, sets closed and ends the chain.
void RawClient::readOn(std::shared_ptr<State> state) {
    // Both taken before the handler's capture moves the state away.
    auto& socket = state->socket;
    const auto buffer = asio::buffer(state->buffer);
    socket.async_read_some(buffer,
                           [state = std::move(state)](const asio::error_code& error, std::size_t) {
                               if (error) {
                                   state->closed = true;
                               } else {
                                   readOn(state);
                               }
                           });
}

// ---- RecordingDelegate ----

void RecordingDelegate::serverStateChanged(const RemoteServer::State& state) {
    states.push_back(state);
    lines.push_back("state " + state.describe());
}

// The lines of all callbacks share one list, which preserves their order across kinds. A move from
// 5000 to 5001 is logged as "moved 5000 5001".
void RecordingDelegate::listenerMoved(std::uint16_t wanted, std::uint16_t port) {
    lines.push_back("moved " + std::to_string(wanted) + " " + std::to_string(port));
}

void RecordingDelegate::pairingRequested(const std::shared_ptr<PairingRequest>& request) {
    requests.push_back(request);
    lines.push_back("pairingRequested " + request->deviceName() + " " + request->code());
}

void RecordingDelegate::pairingCancelled(const std::shared_ptr<PairingRequest>& request) {
    cancelled.push_back(request);
    lines.push_back("pairingCancelled " + request->deviceName());
}

void RecordingDelegate::paired(const std::string& deviceID, const std::string& deviceName) {
    lines.push_back("paired " + deviceID + " " + deviceName);
}

void RecordingDelegate::peerConnected(const std::shared_ptr<RemotePeer>& peer) {
    peers.push_back(peer);
    lines.push_back("connected " + peer->deviceID());
}

// The peer stays in peers, so that list counts every connection so far; connectedPhone relies on
// its size never shrinking.
void RecordingDelegate::peerDisconnected(const std::shared_ptr<RemotePeer>& peer) {
    lines.push_back("disconnected " + peer->deviceID());
}

void RecordingDelegate::received(const ClientMessage& message,
                                 const std::shared_ptr<RemotePeer>& peer) {
    lines.push_back("received " + peer->deviceID() + " " + encode(message).value());
}

// ---- AdvertiserLog ----

void AdvertiserLog::report(std::function<void(ServiceAdvertiserDelegate&)> call) {
    ASSERT_NE(executor, nullptr);
    executor->post([receiver = delegate, call = std::move(call)] {
        if (const auto live = receiver.lock()) {
            call(*live);
        }
    });
}

RemoteServer::AdvertiserFactory AdvertiserLog::factory(std::shared_ptr<AdvertiserLog> self) {
    // Each new advertiser overwrites the executor and delegate, so report reaches the latest one.
    // The executor is a bare pointer and must outlive the log's use of it.
    return [self](Executor& queue, std::weak_ptr<ServiceAdvertiserDelegate> receiver) {
        self->executor = &queue;
        self->delegate = std::move(receiver);
        return std::make_unique<FakeAdvertiser>(self);
    };
}

// ---- ServerTest ----

ServerTest::~ServerTest() {
    server.reset();
    io.restart();
    io.poll();
}

void ServerTest::startServer(std::optional<std::uint16_t> fixedPort, std::function<bool()> ready) {
    server = RemoteServer::create(hostID, hostName, fixedPort,
                                  {io, queue, main, settings, advertiser->factory(advertiser)});
    // The store is kept between calls, so a server started again in the same test works with the
    // same store.
    if (!store) {
        store = PairingStore::create(settings, keychain, keychainQueue,
                                     std::string(PairingStore::defaultService),
                                     PairingStore::defaultsKeyFor(PairingStore::defaultService));
    }
    server->setPairingStore(store);
    // Reads the flag at each call, so a test can change pairingAllowed while the server runs.
    server->setAllowsPairing([this] { return pairingAllowed; });
    server->setDelegate(delegate);
    server->start();
    // Failed also ends the default wait, so a test that needs a working server must check the
    // state itself.
    if (!ready) {
        ready = [&] {
            return !delegate->states.empty() &&
                   (delegate->states.back().as<RemoteServer::State::Advertising>() ||
                    delegate->states.back().as<RemoteServer::State::Failed>());
        };
    }
    ASSERT_TRUE(runUntil(ready));
}

bool ServerTest::runUntil(const std::function<bool()>& done) {
    return run(done, Main::runs);
}

// Tasks posted to main stay queued here, which shows what the link does while the main side is
// held up.
bool ServerTest::runLinkUntil(const std::function<bool()>& done) {
    return run(done, Main::waits);
}

// Tests the condition before doing any work, so one that already holds runs nothing. A round that
// ran nothing waits up to 1 ms for socket activity instead of spinning. The 10 s limit is real
// time, unaffected by advance.
bool ServerTest::run(const std::function<bool()>& done, Main mainRuns) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        io.restart();
        std::size_t ran = io.poll();
        ran += queue.runPending();
        ran += keychainQueue.runPending();
        if (mainRuns == Main::runs) {
            ran += main.runPending();
        }
        if (ran == 0) {
            io.restart();
            io.run_one_for(1ms);
        }
    }
    return true;
}

// Runs everything for 30 ms of real time with no event to wait for, which suits checks that
// something did not happen.
void ServerTest::pump() {
    const auto until = std::chrono::steady_clock::now() + 30ms;
    [[maybe_unused]] const bool ran =
        runUntil([&] { return std::chrono::steady_clock::now() > until; });
}

// Moves the manual clock, then pumps so that the effects of due timers can cross the sockets.
// Advancing by 60 s still takes only about 30 ms.
void ServerTest::advance(Duration duration) {
    queue.advance(duration);
    pump();
}

std::unique_ptr<TestPhone> ServerTest::phone(std::optional<ClientHandshake> handshake) {
    return std::make_unique<TestPhone>(io, port(), std::move(handshake), queue);
}

// Reuses a stored secret so that a device connecting twice keeps its key. A new one is written
// straight into the keychain items, without going through the pairing store.
SecretKey ServerTest::knownDevice(const std::string& deviceID) {
    if (auto known = storedSecret(deviceID)) {
        return *known;
    }
    const SecretKey secret = SecretKey::random();
    EXPECT_TRUE(keychain->items.store(PairingStore::defaultService, deviceID, "label", secret));
    return secret;
}

std::optional<SecretKey> ServerTest::storedSecret(const std::string& deviceID) const {
    const auto item = keychain->items.item(PairingStore::defaultService, deviceID);
    return item ? std::optional(SecretKey(item->secret)) : std::nullopt;
}

std::unique_ptr<TestPhone> ServerTest::connectedPhone(const std::string& deviceID) {
    // Counted before hello so that only a new connection satisfies the wait: with two peers
    // recorded, it takes a third. The wait also needs the phone's channel, because the two ends
    // finish at different moments.
    const std::size_t connected = delegate->peers.size();
    auto result = phone(
        ClientHandshake::resume({deviceID, "Phone " + deviceID}, hostID, knownDevice(deviceID)));
    result->hello();
    EXPECT_TRUE(runUntil([&] { return result->channel && delegate->peers.size() > connected; }))
        << deviceID << " did not connect";
    return result;
}

// Returns with the code known to the phone and the request known to the delegate, but with neither
// side having answered. A timeout is reported as a failure, yet the phone is still returned.
std::unique_ptr<TestPhone> ServerTest::pairingPhone(const std::string& deviceID,
                                                    const std::string& deviceName) {
    const std::size_t requested = delegate->requests.size();
    auto result = phone(ClientHandshake::pair({deviceID, deviceName}, hostID));
    result->hello();
    EXPECT_TRUE(runUntil([&] { return result->code && delegate->requests.size() > requested; }))
        << deviceID << " did not reach the code";
    return result;
}

}  // namespace varelo::test
