// The server with its pairing store on the real Secret Service (a
// gnome-keyring-daemon on a private bus, tests/env/with-secret-service),
// the daemon stopped with SIGSTOP while a phone resumes: the phones already
// connected keep their answers at their usual pace. The server runs on its
// own thread, as in the host, and the pings are timed in real time.

#include <gmock/gmock.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <asio/post.hpp>
#include <future>

#include "link/ServerTesting.h"
#include "varelo/base/IoExecutor.h"
#include "varelo/platform/SecretServiceKeychain.h"

using namespace std::chrono_literals;

namespace varelo::test {
namespace {

using State = RemoteServer::State;

// The process that owns the Secret Service's name on the session bus.
pid_t keyringDaemon() {
    FILE* reply = ::popen(
        "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets",
        "r");
    if (reply == nullptr) {
        return -1;
    }
    pid_t pid = -1;
    char line[256];
    while (std::fgets(line, sizeof line, reply) != nullptr) {
        unsigned value = 0;
        if (std::sscanf(line, " uint32 %u", &value) == 1) {
            pid = static_cast<pid_t>(value);
        }
    }
    ::pclose(reply);
    return pid;
}

// Stops the daemon for as long as it lives.
class Stopped {
public:
    explicit Stopped(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
    ~Stopped() { ::kill(pid_, SIGCONT); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;

private:
    pid_t pid_;
};

TEST(ServerWithSecretService, AStoppedKeyringDoesNotSlowAnotherPhonesPing) {
    ASSERT_TRUE(std::getenv("VARELO_SECRET_SERVICE")) << "run under tests/env/with-secret-service";
    auto opened = SecretServiceKeychain::open(std::chrono::seconds(10));
    ASSERT_TRUE(opened) << "the Secret Service of the test environment did not answer";
    std::shared_ptr<Keychain> keychain = std::move(opened).value();
    const pid_t daemon = keyringDaemon();
    ASSERT_GT(daemon, 0) << "no process owns org.freedesktop.secrets";

    const SecretKey secretA = SecretKey::random();
    const SecretKey secretB = SecretKey::random();
    const std::string service(PairingStore::defaultService);
    ASSERT_TRUE(keychain->store(service, "A", "Varelo pairing: A", secretA));
    ASSERT_TRUE(keychain->store(service, "B", "Varelo pairing: B", secretB));

    SerialExecutor queue("varelo.server");
    // Goes first: its last call may still answer onto the server's queue.
    SerialExecutor keychainQueue("test.keychain");
    ManualExecutor main;
    asio::io_context phoneIo;
    const auto delegate = std::make_shared<RecordingDelegate>();
    const auto advertiser = std::make_shared<AdvertiserLog>();
    auto server = RemoteServer::create(
        "HOST", "Host", std::nullopt,
        {queue.context(), queue, main, std::make_shared<MemorySettingsStore>(),
         advertiser->factory(advertiser)});
    server->setPairingStore(PairingStore::create(std::make_shared<MemorySettingsStore>(), keychain,
                                                 keychainQueue, service,
                                                 PairingStore::defaultsKeyFor(service)));
    server->setDelegate(delegate);
    server->start();
    const auto runUntil = [&](const std::function<bool()>& done) {
        return pumpUntil(phoneIo, main, done);
    };
    ASSERT_TRUE(runUntil([&] {
        return !delegate->states.empty() && delegate->states.back().as<State::Advertising>();
    }));
    const std::uint16_t port = delegate->states.back().as<State::Advertising>()->port;

    TestPhone a(phoneIo, port, ClientHandshake::resume({"A", "Phone A"}, "HOST", secretA), main);
    a.hello();
    ASSERT_TRUE(runUntil([&] { return a.channel && !delegate->peers.empty(); }));

    std::vector<double> milliseconds;
    {
        const Stopped stopped(daemon);
        TestPhone b(phoneIo, port, ClientHandshake::resume({"B", "Phone B"}, "HOST", secretB),
                    main);
        b.hello();
        // Let B's read reach the stopped daemon.
        const auto settled = std::chrono::steady_clock::now() + 200ms;
        (void)runUntil([&] { return std::chrono::steady_clock::now() > settled; });
        for (int i = 0; i < 20; ++i) {
            const std::size_t before = a.messages.size();
            const auto sent = std::chrono::steady_clock::now();
            a.send(ClientMessage{ClientMessage::Ping{}});
            ASSERT_TRUE(runUntil([&] { return a.messages.size() > before; }));
            milliseconds.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent)
                    .count());
        }
        EXPECT_THAT(b.handshakeMessages, ::testing::IsEmpty())
            << "B was answered by a stopped keyring";
    }
    const double slowest = *std::max_element(milliseconds.begin(), milliseconds.end());
    RecordProperty("slowestPingMs", std::to_string(slowest));
    EXPECT_LT(slowest, 100.0);

    std::promise<void> gone;
    asio::post(queue.context(), [&] {
        server.reset();
        gone.set_value();
    });
    gone.get_future().wait();
}

}  // namespace
}  // namespace varelo::test
