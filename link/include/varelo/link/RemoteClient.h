#pragma once

// The dialling side of the link: one connection from a phone (varelo-remote,
// a test) to a host. It resolves the host, connects over TCP, runs the
// ClientHandshake it is given (resume or pair) over plain frames, and then
// seals each ClientMessage sent and opens each ServerMessage received.
//
//   connect(address, ClientHandshake::resume(...))
//     -> connected(hostID, hostName), received(welcome), received(status), ...
//   connect(address, ClientHandshake::pair(...))
//     -> confirmCode(code); answerCode(allow) -> paired(secret), closed()
//     then a new client resumes with that secret.
//
// Every failure ends the connection with one RemoteClientError, reported
// by closed(): an unknown name, a refused or failed connection, a reject
// with its reason, proofs that do not check out, anything unreadable, a
// connection that drops, and no answer in time. The limits run on the
// timer executor, so tests drive them on a manual clock.
//
// Threading: the client, its sockets and its timers run on one thread: the
// thread running the io_context. The timer executor must run its tasks on
// that same thread (an IoExecutor over the same context, or a
// ManualExecutor advanced by the thread that polls the context). Call
// every operation, and release the client, on that thread.

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "varelo/base/Executor.h"
#include "varelo/base/Result.h"
#include "varelo/link/ClientHandshake.h"
#include "varelo/link/FramedConnection.h"
#include "varelo/link/HostAddress.h"
#include "varelo/link/PairingAnswer.h"
#include "varelo/link/RemoteClientDelegate.h"
#include "varelo/link/RemoteClientError.h"
#include "varelo/link/SecureChannel.h"
#include "varelo/protocol/ClientMessage.h"

namespace varelo {

// How long the client waits for the host.
struct RemoteClientLimits {
    // Name resolution and the TCP connection together.
    Duration connect = std::chrono::seconds(5);
    // Each answer of the host during the handshake.
    Duration answer = std::chrono::seconds(10);
    // The host's acceptance once our user confirmed the code: its user is
    // deciding. The host itself gives up 180 s after accepting us.
    Duration approval = std::chrono::seconds(180);
};

class RemoteClient final : public std::enable_shared_from_this<RemoteClient> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    using Limits = RemoteClientLimits;

    enum class Stage {
        idle,          // connect() not called yet
        connecting,    // resolving the name, dialling
        handshaking,   // plain handshake frames
        awaitingUser,  // pairing: the code is shown, answerCode() is due
        established,   // sealed application messages
        closed,
    };

    enum class SendError {
        notConnected,  // no channel: before the handshake ends, or after the close
        notEncodable,  // a number JSON cannot hold (an infinity or NaN)
        notSealed,     // the channel refused (its counter is used up)
    };

    [[nodiscard]] static std::shared_ptr<RemoteClient> create(
        asio::io_context& io, Executor& timers, std::weak_ptr<RemoteClientDelegate> delegate,
        Limits limits = {});
    RemoteClient(Passkey, asio::io_context& io, Executor& timers,
                 std::weak_ptr<RemoteClientDelegate> delegate, Limits limits);
    ~RemoteClient();
    RemoteClient(const RemoteClient&) = delete;
    RemoteClient& operator=(const RemoteClient&) = delete;

    // Dials the address and runs the handshake. Once per client; a second
    // call does nothing.
    void connect(HostAddress address, ClientHandshake handshake);
    // Our user's answer to the code of confirmCode(); dropped at any other
    // time. Deny ends the connection.
    void answerCode(PairingAnswer answer);
    // Seals the message and writes it as one frame, after those sent before.
    [[nodiscard]] Result<void, SendError> send(const ClientMessage& message);
    // Ends the connection; closed() follows without error. Frames not yet
    // written are dropped: to know a message arrived, send ping and wait for
    // the pong. Does nothing once closed.
    void close();

    [[nodiscard]] Stage stage() const { return stage_; }
    [[nodiscard]] const HostAddress& address() const { return address_; }

private:
    using Events = ClientHandshake::Events;

    void resolved(const asio::error_code& error,
                  const asio::ip::tcp::resolver::results_type& found);
    void dial(std::size_t index);
    void dialled(std::size_t index, const asio::error_code& error);
    void startHandshake();
    void frameArrived(const FramedConnection::Payload& payload);
    void handshakeFrame(const FramedConnection::Payload& payload);
    void sealedFrame(const FramedConnection::Payload& payload);
    void carryOut(Events events);
    void connectionClosed(const std::optional<FramedConnection::Error>& error);
    void armDeadline(Duration limit);
    void end(std::optional<RemoteClientError> error);
    [[nodiscard]] RemoteClientError failure(RemoteClientError::Kind kind,
                                            std::string detail = {}) const;

    template <typename Report>
    void report(Report&& report);

    asio::io_context& io_;
    Executor& timers_;
    const std::weak_ptr<RemoteClientDelegate> delegate_;
    const Limits limits_;

    Stage stage_ = Stage::idle;
    HostAddress address_;
    std::optional<ClientHandshake> handshake_;
    asio::ip::tcp::resolver resolver_;
    asio::ip::tcp::socket socket_;
    std::vector<asio::ip::tcp::endpoint> endpoints_;
    asio::error_code lastDialError_;
    std::shared_ptr<FramedConnection> connection_;
    std::shared_ptr<SecureChannel> channel_;
    TimerHandle deadline_;
    // A reject seen, waiting for the Finish that follows it.
    std::optional<RemoteClientError> pendingError_;
};

}  // namespace varelo
