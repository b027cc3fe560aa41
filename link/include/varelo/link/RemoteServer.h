#pragma once

// Makes this host reachable: a TCP listener on every address, a DNS-SD
// advertisement ("_varelo._tcp", TXT id, v, os), and one ServerSession per
// accepted phone. Everything the application must know arrives through the
// RemoteServerDelegate, on the main thread.
//
// Threads. The listener, every connection, handshake, seal and open, and
// every timer of the server run on its queue: in the host, the
// SerialExecutor "varelo.server" that also runs the io_context the sockets
// live on. Reports go to the main executor. Tests run the io_context on
// their own thread and give ManualExecutors for queue and main, so the
// 180-second handshake limit, the half-second close and the 3-second
// restart all move on a virtual clock.
//
// State: stopped -> start() -> starting -> advertising(port) once the
// listener is open and the service is registered. A lost advertisement
// shows as failed(message, port) while phones can still connect by
// address; a listener that breaks shows as failed(message) and is opened
// again 3 seconds later; a listener that cannot be opened (a fixed port in
// use) leaves the server failed for good.
//
// Port. A fixed port is that port or nothing. Without one, the listener
// asks for the port it last listened on (kept in the settings store), so
// that phones which know this host by address find it again after a
// restart; when that port cannot be had it takes any free one, and the
// delegate hears listenerMoved. Every port listened on is kept for the
// next start.
//
// Life: create() it, set the callbacks and the delegate, start() it. It is
// meant to live as long as the application. Destroying it closes every
// connection and withdraws the advertisement, and nothing it scheduled or
// reported runs afterwards; do it on the queue's thread (or while nothing
// runs the queue and the io_context), and let the executors, the io_context
// and the settings store outlive it.

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "varelo/base/Executor.h"
#include "varelo/base/Result.h"
#include "varelo/link/ServerHandshake.h"
#include "varelo/platform/ServiceAdvertiser.h"
#include "varelo/platform/SettingsStore.h"

namespace varelo {

class PairingStore;
class RemoteServerDelegate;
class ServerHub;
class ServerSession;

class RemoteServer final : public std::enable_shared_from_this<RemoteServer> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // What the server last reported about its listener and advertisement.
    class State {
    public:
        struct Advertising {
            std::uint16_t port = 0;
            bool operator==(const Advertising&) const = default;
        };
        struct Failed {
            // For the log: the system's words.
            std::string message;
            // The port phones can still reach by address while the
            // advertisement is lost; 0 when nothing listens.
            std::uint16_t port = 0;
            bool operator==(const Failed&) const = default;
        };
        struct Stopped {
            bool operator==(const Stopped&) const = default;
        };
        struct Starting {
            bool operator==(const Starting&) const = default;
        };
        using Case = std::variant<Advertising, Failed, Stopped, Starting>;

        State() : value(Stopped{}) {}
        State(Case state) : value(std::move(state)) {}  // NOLINT(implicit)

        [[nodiscard]] static State advertising(std::uint16_t port) {
            return State(Advertising{port});
        }
        [[nodiscard]] static State failed(std::string message, std::uint16_t port = 0) {
            return State(Failed{std::move(message), port});
        }
        [[nodiscard]] static State stopped() { return State(Stopped{}); }
        [[nodiscard]] static State starting() { return State(Starting{}); }

        // The payload if this is that case, else null.
        template <typename T>
        [[nodiscard]] const T* as() const {
            return std::get_if<T>(&value);
        }
        // "advertising(4242)", "failed(<message>)", "stopped", "starting".
        [[nodiscard]] std::string describe() const;

        bool operator==(const State&) const = default;

        Case value;
    };

    // Whether new phones may ask to pair. Runs on the queue, at every pair hello.
    using PairingGate = std::function<bool()>;
    using AdvertiserFactory = std::function<std::unique_ptr<ServiceAdvertiser>(
        Executor& executor, std::weak_ptr<ServiceAdvertiserDelegate> delegate)>;

    struct Environment {
        // Where the listener's and the connections' sockets live.
        asio::io_context& io;
        // The server's serial queue: runs io in the host; posts and timers.
        Executor& queue;
        // Where every report to the delegate runs.
        Executor& main;
        // Read at every listener start ("noPeerToPeer", "listenPort"), and
        // written with the port listened on ("listenPort").
        std::shared_ptr<SettingsStore> settings;
        // The DNS-SD advertiser, made once on the queue. Avahi's by default.
        AdvertiserFactory makeAdvertiser = &ServiceAdvertiser::create;
    };

    // A connection without a channel this long after its accept is closed:
    // the time a pairing may wait for its two users.
    static constexpr Duration handshakeLimit = std::chrono::seconds(180);
    // A phone's turn in the handshake: its first message after the accept,
    // and its answer to a serverHello or pairCommit, which it gives without
    // asking anyone. A phone sends its hello as soon as it is connected and
    // answers in one computation; 10 s covers a slow Wi-Fi round trip with
    // three lost segments (TCP waits 1 + 2 + 4 s before its retries). A
    // pairing waiting for its users is bound by handshakeLimit alone.
    static constexpr Duration handshakeReplyLimit = std::chrono::seconds(10);
    static constexpr Duration closeAfterFinish = std::chrono::milliseconds(500);
    static constexpr Duration restartDelay = std::chrono::seconds(3);
    // After an accept failed for want of descriptors or memory.
    static constexpr Duration acceptRetryDelay = std::chrono::milliseconds(100);
    static constexpr std::string_view serviceType = "_varelo._tcp";
    // Connections in their handshake, in all and from one address (an IPv4
    // phone on the IPv6 listener counts as its IPv4 address). A new
    // connection beyond either closes the oldest idle one in the same scope
    // first: one that sent nothing, then one mid-handshake, and a pairing
    // waiting for its users only when nothing else is left; established
    // phones are never counted nor closed. A descriptor shortage at accept
    // does the same.
    static constexpr std::size_t maxHandshakes = 128;
    static constexpr std::size_t maxHandshakesPerAddress = 16;
    // The largest frame accepted before the channel. The largest handshake
    // message a phone sends is its hello: under 200 bytes of JSON around its
    // key, a 32-byte nonce and a UUID, plus its name, which a phone keeps
    // to a few dozen characters; even 255 of them written as \u escapes
    // take 1.5 KiB. 16 KiB leaves ten times that.
    // So the connections in their handshake hold at most maxHandshakes
    // times this, 2 MiB, however large the frames they announce. After the
    // channel, records may reach FramedConnection::maxReceivedPayload.
    static constexpr std::uint32_t maxHandshakeFrame = 16 * 1024;

    // Nothing runs until start(). A fixed port of none means the port kept
    // from the last start, or any free one.
    [[nodiscard]] static std::shared_ptr<RemoteServer> create(
        std::string hostID, std::string hostName, std::optional<std::uint16_t> fixedPort,
        Environment environment);
    RemoteServer(Passkey, std::string hostID, std::string hostName,
                 std::optional<std::uint16_t> fixedPort, Environment environment);
    ~RemoteServer();
    RemoteServer(const RemoteServer&) = delete;
    RemoteServer& operator=(const RemoteServer&) = delete;

    const std::string& hostID() const { return hostID_; }
    const std::string& hostName() const { return hostName_; }

    // From any thread; they take effect on the queue, in call order with
    // start(). Until set: no device is known, no pairing can be stored (so
    // none completes), and pairing is allowed.
    // The paired devices: secrets are looked up there for every resume, and
    // a pairing is stored there before the phone hears it is accepted.
    void setPairingStore(std::shared_ptr<PairingStore> store);
    void setAllowsPairing(PairingGate gate);
    // On the main thread. Held weakly; reports find it when they run.
    void setDelegate(std::weak_ptr<RemoteServerDelegate> delegate);

    // From any thread: opens the listener on the queue unless one is open.
    void start();
    // Whether a listener could open on the port now, as start() opens it;
    // the system's words when not. For a program that asks for a fixed port
    // and should not start without it.
    [[nodiscard]] static Result<void, std::string> tryPort(std::uint16_t port);
    // From any thread: closes, on the queue, every established session whose
    // phone has exactly this device identifier. Handshakes are not touched.
    void disconnectDevice(std::string deviceID);

    // On the queue: the last state set, and the listener's port (0 without one).
    [[nodiscard]] const State& state() const { return state_; }
    [[nodiscard]] std::uint16_t port() const { return port_; }
    // On the queue: the connections still in their handshake.
    [[nodiscard]] std::size_t handshakeCount() const;

    // Latency options of an accepted connection: no send delay, keep-alive
    // probes after 10 idle seconds, every 5 s, three of them, and a 25 s
    // limit on unacknowledged data (so a phone gone silent is dropped within
    // 30 s, and its close reported as any other), the interactive-video traffic class
    // (DSCP AF41) and a matching socket priority. A refused option is logged
    // at debug; none is needed for the link to work. Public for tests.
    static void tuneConnection(asio::ip::tcp::socket& socket);

private:
    friend class ServerSession;
    class AdvertiserReports;

    void startListener();
    // The port kept from the last listener, if it names one.
    [[nodiscard]] std::optional<std::uint16_t> keptPort() const;
    void keepPort();
    void accept();
    void accepted(std::uint64_t generation, const asio::error_code& error,
                  asio::ip::tcp::socket socket);
    // After an accept failed for want of resources: accept again after
    // acceptRetryDelay; or, out of descriptors, once a caller waits, with
    // room made for it by closing an idle handshake.
    void acceptLater(const std::string& reason);
    void awaitCaller();
    void listenerBroken(const asio::error_code& error);
    // Closes connections in their handshake until a new one from this
    // address is within both caps.
    void makeRoom(const asio::ip::address& address);
    // Closes the oldest idle connection in its handshake, from that address
    // or from any; false when there is none.
    bool evictOne(const asio::ip::address* from, std::string_view why);
    void dropListener();
    void advertise();
    void setState(State state);

    void serviceRegistered(const std::string& name);
    void serviceRenamed(const std::string& previousName, const std::string& name);
    void advertisingFailed(const std::string& message);

    // For sessions, on the queue.
    [[nodiscard]] bool allowsPairing() const;
    [[nodiscard]] ServerHub& hub() const { return *hub_; }
    [[nodiscard]] const std::shared_ptr<PairingStore>& pairingStore() const { return store_; }
    void removeSession(std::uint64_t id);

    const std::string hostID_;
    const std::string hostName_;
    const std::optional<std::uint16_t> fixedPort_;
    asio::io_context& io_;
    Executor& queue_;
    const std::shared_ptr<SettingsStore> settings_;
    const AdvertiserFactory makeAdvertiser_;
    // Shared with sessions, peers and requests; outlives the server.
    const std::shared_ptr<ServerHub> hub_;

    // The queue's from here on.
    std::shared_ptr<PairingStore> store_;
    PairingGate allowsPairing_;
    State state_;
    std::unique_ptr<asio::ip::tcp::acceptor> listener_;
    // Counts listeners, so that the completion of a dropped one is ignored.
    std::uint64_t listenerGeneration_ = 0;
    std::uint16_t port_ = 0;
    TimerHandle restartTimer_;
    TimerHandle acceptRetryTimer_;
    // Accepting waits for descriptors or memory; logged once per stall.
    bool acceptStalled_ = false;
    std::shared_ptr<AdvertiserReports> advertiserReports_;
    std::unique_ptr<ServiceAdvertiser> advertiser_;
    bool advertisingLost_ = false;
    std::map<std::uint64_t, std::shared_ptr<ServerSession>> sessions_;
    // Each session's remote address, IPv4-mapped ones as IPv4.
    std::map<std::uint64_t, asio::ip::address> addresses_;
    // The first eviction of a crowd is logged at info, the rest at debug.
    bool crowded_ = false;
    std::uint64_t nextSessionID_ = 1;
};

std::ostream& operator<<(std::ostream& out, const RemoteServer::State& state);

}  // namespace varelo
