#include "varelo/link/RemoteServer.h"

#include <linux/pkt_sched.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <array>
#include <asio/ip/v6_only.hpp>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

#include "ServerHub.h"
#include "varelo/base/Log.h"
#include "varelo/link/FramedConnection.h"
#include "varelo/link/PairingStore.h"
#include "varelo/link/RemotePeer.h"
#include "varelo/link/RemoteServerDelegate.h"
#include "varelo/link/ServerSession.h"
#include "varelo/platform/SettingsKeys.h"

namespace varelo {
namespace {

constexpr Logger logger{"server"};
using asio::ip::tcp;

// A phone that vanished (out of Wi-Fi, battery gone) is noticed within 30 s
// instead of Linux's two hours: keep-alive probes start after 10 idle
// seconds and go every 5 s, and the third unanswered one drops the connection
// (10 + 3 × 5 = 25 s). While data waits unacknowledged, keep-alive does not
// probe; the user timeout then drops the connection after 25 s without an
// acknowledgement.
constexpr int keepAliveIdleSeconds = 10;
constexpr int keepAliveIntervalSeconds = 5;
constexpr int keepAliveProbes = 3;
constexpr int userTimeoutMilliseconds = 25'000;
// Interactive video: DSCP AF41 (34) in the upper six bits of the old
// type-of-service byte. Wi-Fi drivers map it to the video access category.
constexpr int interactiveVideoTos = 0x88;

bool listenOn(tcp::acceptor& listener, const tcp& protocol, std::uint16_t port,
              asio::error_code& error) {
    asio::error_code ignored;
    listener.close(ignored);
    listener.open(protocol, error);
    if (!error && protocol == tcp::v6()) {
        // One socket for both families: IPv4 phones arrive as mapped addresses.
        listener.set_option(asio::ip::v6_only(false), error);
    }
    if (!error) {
        // Our own port can be taken again while old connections linger.
        listener.set_option(tcp::acceptor::reuse_address(true), error);
    }
    if (!error) {
        listener.bind(tcp::endpoint(protocol, port), error);
    }
    if (!error) {
        listener.listen(asio::socket_base::max_listen_connections, error);
    }
    return !error;
}

// Errors that say this system has no IPv6 to offer, rather than that the
// port cannot be had.
bool withoutIpv6(const asio::error_code& error) {
    return error == asio::error::address_family_not_supported ||
           error == std::errc::address_not_available ||
           error == asio::error::operation_not_supported ||
           error == std::errc::protocol_not_supported;
}

// Every address: IPv6 with IPv4 mapped in, or IPv4 alone where IPv6 is off.
std::unique_ptr<tcp::acceptor> openListener(asio::io_context& io, std::uint16_t port,
                                            asio::error_code& error) {
    auto listener = std::make_unique<tcp::acceptor>(io);
    if (listenOn(*listener, tcp::v6(), port, error)) {
        return listener;
    }
    if (!withoutIpv6(error)) {
        return nullptr;
    }
    logger.debug("no IPv6 here ({}); listening on IPv4 only", error.message());
    error.clear();
    if (listenOn(*listener, tcp::v4(), port, error)) {
        return listener;
    }
    return nullptr;
}

enum class AcceptFailure {
    // The connection failed before we took it; the listener is fine.
    connection,
    // Out of descriptors, buffers or memory: try again shortly.
    resources,
    // The listener itself no longer works.
    listener,
};

AcceptFailure classify(const asio::error_code& error) {
    if (error.category() != asio::system_category()) {
        return AcceptFailure::listener;
    }
    switch (error.value()) {
        // accept(2): pending network errors of the new connection, to be
        // treated like EAGAIN.
        case ECONNABORTED:
        case EPROTO:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
        case EAGAIN:
        case EINTR:
        case EPERM:  // a firewall refused this one connection
            return AcceptFailure::connection;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            return AcceptFailure::resources;
        default:
            return AcceptFailure::listener;
    }
}

}  // namespace

// ---- State ----

std::string RemoteServer::State::describe() const {
    if (const auto* advertising = as<Advertising>()) {
        return fmt::format("advertising({})", advertising->port);
    }
    if (const auto* failed = as<Failed>()) {
        return fmt::format("failed({})", failed->message);
    }
    return as<Stopped>() ? "stopped" : "starting";
}

std::ostream& operator<<(std::ostream& out, const RemoteServer::State& state) {
    return out << state.describe();
}

// ---- The advertiser's reports, on the queue ----

class RemoteServer::AdvertiserReports final : public ServiceAdvertiserDelegate {
public:
    explicit AdvertiserReports(std::weak_ptr<RemoteServer> server) : server_(std::move(server)) {}

    void serviceRegistered(const std::string& name) override {
        if (const auto server = server_.lock()) {
            server->serviceRegistered(name);
        }
    }
    void serviceRenamed(const std::string& previousName, const std::string& name) override {
        if (const auto server = server_.lock()) {
            server->serviceRenamed(previousName, name);
        }
    }
    void advertisingFailed(const std::string& message) override {
        if (const auto server = server_.lock()) {
            server->advertisingFailed(message);
        }
    }

private:
    const std::weak_ptr<RemoteServer> server_;
};

// ---- Life ----

std::shared_ptr<RemoteServer> RemoteServer::create(std::string hostID, std::string hostName,
                                                   std::optional<std::uint16_t> fixedPort,
                                                   Environment environment) {
    return std::make_shared<RemoteServer>(Passkey{}, std::move(hostID), std::move(hostName),
                                          fixedPort, std::move(environment));
}

RemoteServer::RemoteServer(Passkey, std::string hostID, std::string hostName,
                           std::optional<std::uint16_t> fixedPort, Environment environment)
    : hostID_(std::move(hostID)),
      hostName_(std::move(hostName)),
      fixedPort_(fixedPort),
      io_(environment.io),
      queue_(environment.queue),
      settings_(std::move(environment.settings)),
      makeAdvertiser_(std::move(environment.makeAdvertiser)),
      hub_(std::make_shared<ServerHub>(environment.queue, environment.main)) {}

RemoteServer::~RemoteServer() {
    hub_->serverGone();
    restartTimer_.cancel();
    acceptRetryTimer_.cancel();
    // The listener first: a phone that finds its connection closed and
    // dials again must find nobody listening, not a host that seems to have
    // dropped it on purpose.
    if (listener_) {
        asio::error_code ignored;
        listener_->close(ignored);
    }
    for (auto& [id, session] : std::exchange(sessions_, {})) {
        session->shutdown();
    }
    // Withdraws the advertisement.
    advertiser_.reset();
}

void RemoteServer::setPairingStore(std::shared_ptr<PairingStore> store) {
    hub_->toQueue([weak = weak_from_this(), store = std::move(store)]() mutable {
        if (const auto server = weak.lock()) {
            server->store_ = std::move(store);
        }
    });
}

void RemoteServer::setAllowsPairing(PairingGate gate) {
    hub_->toQueue([weak = weak_from_this(), gate = std::move(gate)]() mutable {
        if (const auto server = weak.lock()) {
            server->allowsPairing_ = std::move(gate);
        }
    });
}

void RemoteServer::setDelegate(std::weak_ptr<RemoteServerDelegate> delegate) {
    hub_->setDelegate(std::move(delegate));
}

void RemoteServer::start() {
    hub_->toQueue([weak = weak_from_this()] {
        if (const auto server = weak.lock()) {
            server->startListener();
        }
    });
}

void RemoteServer::disconnectDevice(std::string deviceID) {
    hub_->toQueue([weak = weak_from_this(), deviceID = std::move(deviceID)] {
        const auto server = weak.lock();
        if (!server) {
            return;
        }
        // Gathered first: a close may leave the table at once.
        std::vector<std::shared_ptr<ServerSession>> matching;
        for (const auto& [id, session] : server->sessions_) {
            if (session->peer() && session->peer()->deviceID() == deviceID) {
                matching.push_back(session);
            }
        }
        for (const auto& session : matching) {
            session->close();
        }
    });
}

// ---- The listener ----

void RemoteServer::startListener() {
    if (listener_) {
        return;
    }
    // Peer-to-peer links (Apple's AWDL) do not exist on Linux: the setting is
    // read at every start, so that it would apply at once, and changes
    // nothing here.
    const bool noPeerToPeer = settings_ && settings_->boolean(settings::noPeerToPeer);
    logger.debug("opening the listener (noPeerToPeer {}: no peer-to-peer links here)",
                 noPeerToPeer);

    const std::optional<std::uint16_t> kept = fixedPort_ ? std::nullopt : keptPort();
    asio::error_code error;
    auto listener = openListener(io_, fixedPort_.value_or(kept.value_or(0)), error);
    if (!listener && kept) {
        // Any port beats none: phones that find us by DNS-SD follow at once.
        logger.info("cannot listen on port {} again ({}); taking any free port", *kept,
                    error.message());
        error.clear();
        listener = openListener(io_, 0, error);
    }
    if (!listener) {
        const std::string message =
            fixedPort_ ? fmt::format("Cannot listen on port {}: {}.", *fixedPort_, error.message())
                       : fmt::format("Cannot listen for connections: {}.", error.message());
        logger.error("{}", message);
        setState(State::failed(message));
        return;
    }
    port_ = listener->local_endpoint(error).port();
    listener_ = std::move(listener);
    ++listenerGeneration_;
    logger.info("listening on port {}", port_);
    if (kept && *kept != port_) {
        hub_->report([wanted = *kept, port = port_](RemoteServerDelegate& delegate) {
            delegate.listenerMoved(wanted, port);
        });
    }
    keepPort();
    setState(State::starting());
    accept();
    advertise();
}

Result<void, std::string> RemoteServer::tryPort(std::uint16_t port) {
    asio::io_context io;
    asio::error_code error;
    if (openListener(io, port, error)) {
        return {};
    }
    return fail(error.message());
}

std::optional<std::uint16_t> RemoteServer::keptPort() const {
    const auto kept = settings_ ? settings_->unsigned32(settings::listenPort) : std::nullopt;
    if (!kept || *kept == 0 || *kept > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*kept);
}

void RemoteServer::keepPort() {
    if (!settings_ || keptPort() == port_) {
        return;
    }
    if (!settings_->setInteger(settings::listenPort, port_)) {
        logger.error("cannot save port {} for the next start", port_);
    }
}

void RemoteServer::accept() {
    listener_->async_accept([weak = weak_from_this(), generation = listenerGeneration_](
                                const asio::error_code& error, tcp::socket socket) {
        if (const auto server = weak.lock()) {
            server->accepted(generation, error, std::move(socket));
        }
    });
}

void RemoteServer::accepted(std::uint64_t generation, const asio::error_code& error,
                            tcp::socket socket) {
    if (generation != listenerGeneration_ || !listener_) {
        return;  // a listener dropped since
    }
    if (error) {
        switch (classify(error)) {
            case AcceptFailure::connection:
                logger.debug("a connection failed before it was accepted: {}", error.message());
                accept();
                return;
            case AcceptFailure::resources:
                // Out of descriptors, a descriptor held by an idle handshake
                // is worth more to a phone knocking now. accept() reports the
                // shortage even when nobody waits, so wait for a caller first.
                if ((error.value() == EMFILE || error.value() == ENFILE) && handshakeCount() > 0) {
                    awaitCaller();
                } else {
                    acceptLater(error.message());
                }
                return;
            case AcceptFailure::listener:
                listenerBroken(error);
                return;
        }
    }
    if (std::exchange(acceptStalled_, false)) {
        logger.info("accepting connections again");
    }
    try {
        tuneConnection(socket);
        asio::error_code ignored;
        auto address = socket.remote_endpoint(ignored).address();
        if (address.is_v6() && address.to_v6().is_v4_mapped()) {
            address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
        }
        makeRoom(address);
        const ServerSession::ID id = nextSessionID_++;
        auto session = ServerSession::create(id, weak_from_this(), hub_, queue_,
                                             FramedConnection::create(std::move(socket)),
                                             ServerHandshake(hostID_, hostName_));
        sessions_.emplace(id, session);
        addresses_.emplace(id, address);
        session->start();
    } catch (const std::exception& exception) {
        logger.error("dropping a new connection: {}", exception.what());
    }
    accept();
}

// ---- Admission ----

std::size_t RemoteServer::handshakeCount() const {
    std::size_t count = 0;
    for (const auto& [id, session] : sessions_) {
        count += session->inHandshake() ? 1 : 0;
    }
    return count;
}

void RemoteServer::makeRoom(const asio::ip::address& address) {
    std::size_t total = 0;
    std::size_t fromAddress = 0;
    for (const auto& [id, session] : sessions_) {
        if (session->inHandshake()) {
            ++total;
            fromAddress += addresses_.at(id) == address ? 1 : 0;
        }
    }
    // The crowd has gone once few handshakes are left.
    if (total < maxHandshakesPerAddress / 2) {
        crowded_ = false;
    }
    while (fromAddress >= maxHandshakesPerAddress &&
           evictOne(&address, "too many connections in their handshake from one address")) {
        --fromAddress;
        --total;
    }
    while (total >= maxHandshakes && evictOne(nullptr, "too many connections in their handshake")) {
        --total;
    }
}

bool RemoteServer::evictOne(const asio::ip::address* from, std::string_view why) {
    // Lowest first: a connection that sent nothing, one mid-handshake, a
    // pairing waiting for its users. Sessions are numbered in accept order,
    // so the first of the lowest rank is the oldest of it.
    const auto rank = [](const ServerSession& session) {
        return session.awaitsUser() ? 2 : session.heardFrom() ? 1 : 0;
    };
    std::shared_ptr<ServerSession> victim;
    for (const auto& [id, session] : sessions_) {
        if (!session->inHandshake() || (from && addresses_.at(id) != *from)) {
            continue;
        }
        if (!victim || rank(*session) < rank(*victim)) {
            victim = session;
            if (rank(*victim) == 0) {
                break;
            }
        }
    }
    if (!victim) {
        return false;
    }
    static constexpr std::array<std::string_view, 3> kinds{"a connection that sent nothing",
                                                           "a connection in mid-handshake",
                                                           "a pairing waiting for its user"};
    const auto kind = kinds.at(static_cast<std::size_t>(rank(*victim)));
    const std::string address = addresses_.at(victim->id()).to_string();
    // A crowd would write a line per connection: the first goes to info.
    if (!std::exchange(crowded_, true)) {
        logger.info("{}: closing {} from {}, the oldest such, to make room (more at debug)", why,
                    kind, address);
    } else {
        logger.debug("{}: closing {} from {}", why, kind, address);
    }
    victim->close();
    return true;
}

void RemoteServer::acceptLater(const std::string& reason) {
    if (!std::exchange(acceptStalled_, true)) {
        logger.error("cannot accept connections for now: {}", reason);
    }
    acceptRetryTimer_ = queue_.postAfter(
        acceptRetryDelay,
        ServerHub::guarded([weak = weak_from_this(), generation = listenerGeneration_] {
            const auto server = weak.lock();
            if (server && server->listener_ && server->listenerGeneration_ == generation) {
                server->accept();
            }
        }));
}

void RemoteServer::awaitCaller() {
    listener_->async_wait(
        tcp::acceptor::wait_read,
        [weak = weak_from_this(), generation = listenerGeneration_](const asio::error_code& error) {
            const auto server = weak.lock();
            if (!server || !server->listener_ || server->listenerGeneration_ != generation) {
                return;
            }
            // Closing the connection frees its descriptor at once.
            if (!error && server->evictOne(nullptr, "out of descriptors")) {
                server->accept();
            } else {
                server->acceptLater(error ? error.message() : "out of descriptors");
            }
        });
}

void RemoteServer::listenerBroken(const asio::error_code& error) {
    const std::string message = fmt::format("The listener stopped: {}.", error.message());
    logger.error("{} Opening it again in {} s.", message,
                 std::chrono::duration_cast<std::chrono::seconds>(restartDelay).count());
    setState(State::failed(message));
    dropListener();
    restartTimer_ = queue_.postAfter(restartDelay, ServerHub::guarded([weak = weak_from_this()] {
                                         if (const auto server = weak.lock()) {
                                             server->start();
                                         }
                                     }));
}

void RemoteServer::dropListener() {
    asio::error_code ignored;
    listener_->close(ignored);
    listener_.reset();
    ++listenerGeneration_;
    port_ = 0;
    acceptRetryTimer_.cancel();
    if (advertiser_) {
        advertiser_->stop();
    }
}

// ---- Advertising ----

void RemoteServer::advertise() {
    if (!advertiser_) {
        advertiserReports_ = std::make_shared<AdvertiserReports>(weak_from_this());
        advertiser_ = makeAdvertiser_ ? makeAdvertiser_(queue_, advertiserReports_) : nullptr;
        if (!advertiser_) {
            advertisingFailed("Cannot advertise on the local network: no advertiser.");
            return;
        }
    }
    advertiser_->advertise({hostName_,
                            std::string(serviceType),
                            port_,
                            {{"id", hostID_}, {"v", "1"}, {"os", "linux"}}});
}

void RemoteServer::serviceRegistered(const std::string& name) {
    if (!listener_) {
        return;  // from before the listener broke
    }
    if (std::exchange(advertisingLost_, false)) {
        logger.info("advertising again as \"{}\"", name);
    }
    setState(State::advertising(port_));
}

void RemoteServer::serviceRenamed(const std::string& previousName, const std::string& name) {
    logger.info("the name \"{}\" is taken on the network; advertising as \"{}\"", previousName,
                name);
}

void RemoteServer::advertisingFailed(const std::string& message) {
    if (!listener_) {
        return;
    }
    if (!std::exchange(advertisingLost_, true)) {
        logger.error("{} Phones can still connect to port {} by address.", message, port_);
    }
    setState(State::failed(message, port_));
}

// ---- For sessions ----

void RemoteServer::setState(State state) {
    state_ = state;
    hub_->report([state = std::move(state)](RemoteServerDelegate& delegate) {
        delegate.serverStateChanged(state);
    });
}

bool RemoteServer::allowsPairing() const {
    return !allowsPairing_ || allowsPairing_();
}

void RemoteServer::removeSession(std::uint64_t id) {
    sessions_.erase(id);
    addresses_.erase(id);
}

// ---- Socket options ----

void RemoteServer::tuneConnection(tcp::socket& socket) {
    const auto set = [&socket](int level, int name, int value, std::string_view what) {
        if (::setsockopt(socket.native_handle(), level, name, &value, sizeof value) != 0) {
            logger.debug("cannot set {} on a connection: {}", what, std::strerror(errno));
        }
    };
    set(IPPROTO_TCP, TCP_NODELAY, 1, "TCP_NODELAY");
    set(SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE");
    set(IPPROTO_TCP, TCP_KEEPIDLE, keepAliveIdleSeconds, "TCP_KEEPIDLE");
    set(IPPROTO_TCP, TCP_KEEPINTVL, keepAliveIntervalSeconds, "TCP_KEEPINTVL");
    set(IPPROTO_TCP, TCP_KEEPCNT, keepAliveProbes, "TCP_KEEPCNT");
    set(IPPROTO_TCP, TCP_USER_TIMEOUT, userTimeoutMilliseconds, "TCP_USER_TIMEOUT");
    asio::error_code error;
    if (socket.local_endpoint(error).protocol() == tcp::v6()) {
        set(IPPROTO_IPV6, IPV6_TCLASS, interactiveVideoTos, "IPV6_TCLASS");
    }
    // Also on an IPv6 socket: it marks the packets of a phone on IPv4.
    set(IPPROTO_IP, IP_TOS, interactiveVideoTos, "IP_TOS");
    // After IP_TOS, which sets the priority from the old meaning of the byte.
    set(SOL_SOCKET, SO_PRIORITY, TC_PRIO_INTERACTIVE, "SO_PRIORITY");
}

}  // namespace varelo
