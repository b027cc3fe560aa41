#pragma once

// One phone, from its first frame to the close. Owned by the RemoteServer.
//
// Before the channel, each frame is a plain handshake message: a pair hello
// meets the host's pairing switch first, everything else goes to the
// ServerHandshake, whose events the session carries out in order (write a
// message, look a secret up, ask the user, store a pairing, report it,
// switch to the channel, close half a second later). After the channel, each
// frame is a sealed record: the session opens it, answers ping with a sealed
// pong itself and reports every other message, in order. Pointer moves of the laser, spotlight and lens
// coalesce: while one waits for the main thread, a newer one takes its place
// (never across another message), so a flood of moves costs the main thread
// one move at a time. A pen's moves are each a point of its line and are all
// reported. Anything that does not read, open or check out ends the
// connection at once, without a word to the phone.
//
// Secrets are looked up, and new pairings stored, through the server's
// pairing store, whose answers come back on the queue: the queue never
// waits for the keychain. A known device resumes, an unknown one is
// rejected; when the keychain cannot tell (locked, not answering, failing),
// the connection is closed without a reject, so that the phone tries again
// and keeps its pairing. A pairing the store could not keep is never
// accepted: the connection closes without the acceptance.
//
// A phone that owes the host a message (its hello, or the answer to a
// serverHello or pairCommit) has RemoteServer::handshakeReplyLimit to send
// it; a pairing waiting for its users has until 180 seconds after the
// accept. Past either, the connection is closed. Before the channel a frame
// may carry at most RemoteServer::maxHandshakeFrame bytes. On the close the
// session reports what ended with it (a pending pairing, a connected phone)
// and leaves the server.
//
// Everything runs on the server's queue; the connection's callbacks and the
// session's timers hold it weakly.

#include <cstdint>
#include <memory>
#include <optional>

#include "varelo/base/Executor.h"
#include "varelo/link/FramedConnection.h"
#include "varelo/link/PairingAnswer.h"
#include "varelo/link/PairingStore.h"
#include "varelo/link/ServerHandshake.h"
#include "varelo/protocol/ClientMessage.h"

namespace varelo {

class PairingRequest;
class RemotePeer;
class RemoteServer;
class SecureChannel;
class ServerHub;
class WaitingMove;

class ServerSession final : public std::enable_shared_from_this<ServerSession> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    using ID = std::uint64_t;

    // The queue must outlive the session; nothing runs until start().
    [[nodiscard]] static std::shared_ptr<ServerSession> create(
        ID id, std::weak_ptr<RemoteServer> server, std::shared_ptr<ServerHub> hub, Executor& queue,
        std::shared_ptr<FramedConnection> connection, ServerHandshake handshake);
    ServerSession(Passkey, ID id, std::weak_ptr<RemoteServer> server,
                  std::shared_ptr<ServerHub> hub, Executor& queue,
                  std::shared_ptr<FramedConnection> connection, ServerHandshake handshake);
    ~ServerSession();
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    // All of these on the queue.
    [[nodiscard]] ID id() const { return id_; }
    // Starts reading and the handshake limit.
    void start();
    // Seals the bytes and sends the record; nothing without a channel, and
    // a message that cannot be sealed is dropped.
    void sendSealed(const Bytes& plaintext);
    // Closes the connection; the close is then reported as usual.
    void close();
    // The host's user's answer to the pending pairing.
    void answerPairing(PairingAnswer answer);
    // The phone, once the channel is established.
    [[nodiscard]] const std::shared_ptr<RemotePeer>& peer() const { return peer_; }
    // For the server's admission: still open without a channel; a pairing
    // waits for its users; the phone has sent a whole frame.
    [[nodiscard]] bool inHandshake() const { return !channel_ && !connection_->closed(); }
    [[nodiscard]] bool awaitsUser() const { return pendingRequest_ != nullptr; }
    [[nodiscard]] bool heardFrom() const { return heardFrom_; }
    // The server is going away: stop every timer, withdraw the pending
    // request and close the connection without reporting anything.
    void shutdown();

private:
    void handleFrame(FramedConnection::Payload payload);
    void handleRecord(const FramedConnection::Payload& record);
    void report(ClientMessage message);
    void handleHandshakeFrame(const FramedConnection::Payload& payload);
    void handleEvents(ServerHandshake::Events events);
    void sendPlain(const HandshakeMessage& message);
    void lookUpSecret(const ServerHandshake::LookUpSecret& lookup);
    void secretFound(const std::string& deviceID, PairingStore::Found found);
    void requestApproval(ServerHandshake::ApprovePairing approval);
    void savePairing(ServerHandshake::SavePairing save);
    void pairingSaved(const std::string& deviceID, Result<void, PairingStore::Error> saved);
    void reportPairing(ServerHandshake::Paired paired);
    void establish(ServerHandshake::Established established);
    void finish();
    // Gives the phone handshakeReplyLimit for its next message.
    void awaitReply();
    void connectionClosed();
    // Ends the connection at once, for the reason given (logged at debug).
    void abort(std::string_view reason);

    const ID id_;
    const std::weak_ptr<RemoteServer> server_;
    const std::shared_ptr<ServerHub> hub_;
    Executor& queue_;
    const std::shared_ptr<FramedConnection> connection_;
    ServerHandshake handshake_;

    std::shared_ptr<SecureChannel> channel_;
    std::shared_ptr<RemotePeer> peer_;
    std::shared_ptr<PairingRequest> pendingRequest_;
    TimerHandle handshakeTimer_;
    TimerHandle replyTimer_;
    TimerHandle finishTimer_;
    bool heardFrom_ = false;
    // A finish is under way: the handshake has said its last word, and any
    // further frame ends the connection at once.
    bool finishing_ = false;
    // The tool of the phone's latest gesture, which decides whether its
    // moves coalesce.
    PointerTool tool_ = PointerTool::laser;
    // The move whose report has not run yet, if the last message reported
    // was a move.
    std::shared_ptr<WaitingMove> waitingMove_;
};

}  // namespace varelo
