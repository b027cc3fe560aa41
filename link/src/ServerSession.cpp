#include "varelo/link/ServerSession.h"

#include <string>
#include <string_view>
#include <utility>

#include "ServerHub.h"
#include "WaitingMove.h"
#include "varelo/base/Log.h"
#include "varelo/link/PairingRequest.h"
#include "varelo/link/RemotePeer.h"
#include "varelo/link/RemoteServer.h"
#include "varelo/link/RemoteServerDelegate.h"
#include "varelo/link/SecureChannel.h"
#include "varelo/protocol/Json.h"

namespace varelo {
namespace {

constexpr Logger logger{"server"};

std::string_view asText(const Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// pong, written once: it never changes.
const Bytes& pongJson() {
    static const Bytes json = [] {
        const auto text = encode(ServerMessage{ServerMessage::Pong{}});
        return Bytes(text->begin(), text->end());
    }();
    return json;
}

template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Clang before 17 deduces no aggregate's arguments by itself.
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace

std::shared_ptr<ServerSession> ServerSession::create(ID id, std::weak_ptr<RemoteServer> server,
                                                     std::shared_ptr<ServerHub> hub,
                                                     Executor& queue,
                                                     std::shared_ptr<FramedConnection> connection,
                                                     ServerHandshake handshake) {
    return std::make_shared<ServerSession>(Passkey{}, id, std::move(server), std::move(hub), queue,
                                           std::move(connection), std::move(handshake));
}

ServerSession::ServerSession(Passkey, ID id, std::weak_ptr<RemoteServer> server,
                             std::shared_ptr<ServerHub> hub, Executor& queue,
                             std::shared_ptr<FramedConnection> connection,
                             ServerHandshake handshake)
    : id_(id),
      server_(std::move(server)),
      hub_(std::move(hub)),
      queue_(queue),
      connection_(std::move(connection)),
      handshake_(std::move(handshake)) {}

ServerSession::~ServerSession() {
    handshakeTimer_.cancel();
    replyTimer_.cancel();
    finishTimer_.cancel();
}

void ServerSession::start() {
    const std::weak_ptr<ServerSession> weak = weak_from_this();
    connection_->onFrame([weak](FramedConnection::Payload payload) {
        if (const auto session = weak.lock()) {
            session->handleFrame(std::move(payload));
        }
    });
    connection_->onClose([weak](std::optional<FramedConnection::Error> error) {
        if (error) {
            logger.debug("a connection ended: {}", *error);
        }
        if (const auto session = weak.lock()) {
            session->connectionClosed();
        }
    });
    // Room for the largest handshake message and no more, until the channel.
    connection_->setReceiveLimit(RemoteServer::maxHandshakeFrame);
    connection_->start();
    awaitReply();
    handshakeTimer_ = queue_.postAfter(
        RemoteServer::handshakeLimit, ServerHub::guarded([weak] {
            const auto session = weak.lock();
            if (session && !session->channel_) {
                logger.info("closing a connection that did not finish its handshake in time");
                session->close();
            }
        }));
}

void ServerSession::sendSealed(const Bytes& plaintext) {
    if (!channel_ || connection_->closed()) {
        return;
    }
    auto record = channel_->seal(plaintext);
    if (!record) {
        logger.error("dropping a message that could not be sealed");
        return;
    }
    connection_->send(std::move(*record));
}

void ServerSession::close() {
    connection_->cancel();
}

void ServerSession::answerPairing(PairingAnswer answer) {
    auto events = handshake_.approve(answer);
    if (answer == PairingAnswer::deny) {
        // Refused: the request no longer waits for anyone, so its end is not
        // a cancellation.
        pendingRequest_.reset();
    }
    handleEvents(std::move(events));
}

void ServerSession::shutdown() {
    handshakeTimer_.cancel();
    replyTimer_.cancel();
    finishTimer_.cancel();
    if (const auto request = std::exchange(pendingRequest_, nullptr)) {
        request->withdraw();
    }
    connection_->onFrame(nullptr);
    connection_->onClose(nullptr);
    connection_->cancel();
}

// ---- Frames ----

void ServerSession::handleFrame(FramedConnection::Payload payload) {
    if (channel_) {
        handleRecord(payload);
    } else {
        handleHandshakeFrame(payload);
    }
}

void ServerSession::handleRecord(const FramedConnection::Payload& record) {
    const auto plaintext = channel_->open(record);
    if (!plaintext) {
        abort("a record did not open");
        return;
    }
    auto message = decodeClientMessage(asText(*plaintext));
    if (!message) {
        abort("a record is not a client message: " + message.error().description);
        return;
    }
    if (message->as<ClientMessage::Ping>()) {
        sendSealed(pongJson());
        return;
    }
    if (peer_ && !server_.expired()) {
        report(std::move(*message));
    }
}

void ServerSession::report(ClientMessage message) {
    const auto* move = message.as<ClientMessage::PointerMove>();
    if (move && tool_ != PointerTool::pen) {
        if (waitingMove_ && waitingMove_->replace(*move)) {
            return;
        }
        waitingMove_ = std::make_shared<WaitingMove>(*move);
        hub_->report([waiting = waitingMove_, peer = peer_](RemoteServerDelegate& delegate) {
            delegate.received(ClientMessage{waiting->take()}, peer);
        });
        return;
    }
    if (const auto* start = message.as<ClientMessage::PointerStart>()) {
        tool_ = start->style.tool;
    }
    // A move after this message must not overtake it: the next one waits on
    // its own.
    waitingMove_.reset();
    hub_->report([message = std::move(message), peer = peer_](RemoteServerDelegate& delegate) {
        delegate.received(message, peer);
    });
}

void ServerSession::handleHandshakeFrame(const FramedConnection::Payload& payload) {
    heardFrom_ = true;
    replyTimer_.cancel();
    if (finishing_) {
        // The host has said its last word (a reject or the acceptance); the
        // phone has nothing left to say before the close.
        abort("a handshake message after the last one");
        return;
    }
    const auto message = decodeHandshakeMessage(asText(payload));
    if (!message) {
        abort("a frame is not a handshake message: " + message.error().description);
        return;
    }
    // The pairing switch is the host's, not the handshake's: a pair hello
    // meets it first, and the handshake never sees a refused one.
    if (const auto* hello = message->as<ClientHello>();
        hello && hello->mode == ClientHello::Mode::pair) {
        const auto server = server_.lock();
        if (server && !server->allowsPairing()) {
            // At debug: a phone may ask many times a second, and each line
            // would reach the terminal.
            logger.debug("refusing a pairing: pairing is switched off");
            handleEvents({ServerHandshake::Send{
                              HandshakeMessage{HandshakeMessage::Reject{RejectReason::denied}}},
                          ServerHandshake::Finish{}});
            return;
        }
    }
    auto events = handshake_.handle(*message);
    if (!events) {
        abort("the handshake failed: " + std::string(toString(events.error())));
        return;
    }
    handleEvents(std::move(*events));
}

// ---- Events ----

void ServerSession::handleEvents(ServerHandshake::Events events) {
    using S = ServerHandshake;
    for (auto& event : events) {
        std::visit(
            Overloaded{
                [this](S::Send& send) { sendPlain(send.message); },
                [this](S::LookUpSecret& lookup) { lookUpSecret(lookup); },
                [this](S::ApprovePairing& approval) { requestApproval(std::move(approval)); },
                [this](S::SavePairing& save) { savePairing(std::move(save)); },
                [this](S::Paired& paired) { reportPairing(std::move(paired)); },
                [this](S::Established& established) { establish(std::move(established)); },
                [this](S::Finish&) { finish(); },
            },
            event);
    }
}

void ServerSession::sendPlain(const HandshakeMessage& message) {
    auto json = encode(message);
    if (!json) {
        logger.error("skipping a {} message: {}", message.caseName(), json.error().description);
        return;
    }
    if (!connection_->closed()) {
        connection_->send(FramedConnection::Payload(json->begin(), json->end()));
        // The phone answers these at once; a pairReveal waits for its user.
        if (message.as<HandshakeMessage::ServerHello>() ||
            message.as<HandshakeMessage::PairCommit>()) {
            awaitReply();
        }
    }
}

void ServerSession::lookUpSecret(const ServerHandshake::LookUpSecret& lookup) {
    const auto server = server_.lock();
    const auto store = server ? server->pairingStore() : nullptr;
    if (!store) {
        handleEvents(handshake_.secretFound(std::nullopt));
        return;
    }
    store->secret(lookup.deviceID, queue_,
                  [weak = weak_from_this(), deviceID = lookup.deviceID](PairingStore::Found found) {
                      if (const auto session = weak.lock()) {
                          session->secretFound(deviceID, std::move(found));
                      }
                  });
}

void ServerSession::secretFound(const std::string& deviceID, PairingStore::Found found) {
    if (connection_->closed()) {
        return;
    }
    if (!found) {
        // "Unknown device" would make the phone forget its pairing; a
        // dropped connection makes it try again.
        const auto error = found.error();
        const std::string_view why = PairingStore::describe(error);
        if (error == PairingStore::Error::keychainLocked) {
            logger.info("closing the resume of {} until the keyring is unlocked: {}", deviceID,
                        why);
        } else {
            logger.error("closing the resume of {} for now: {}", deviceID, why);
        }
        connection_->cancel();
        return;
    }
    std::optional<SecretKey> secret;
    if (found->has_value()) {
        secret.emplace(**found);
    }
    handleEvents(handshake_.secretFound(std::move(secret)));
}

void ServerSession::requestApproval(ServerHandshake::ApprovePairing approval) {
    // The answer comes from the main thread and is weighed on the queue, if
    // the session still exists then.
    auto respond = [hub = hub_, weak = weak_from_this()](PairingAnswer answer) {
        hub->toQueue([weak, answer] {
            if (const auto session = weak.lock()) {
                session->answerPairing(answer);
            }
        });
    };
    pendingRequest_ = std::make_shared<PairingRequest>(
        std::move(approval.deviceName), std::move(approval.code), std::move(respond));
    if (!server_.expired()) {
        hub_->report([request = pendingRequest_](RemoteServerDelegate& delegate) {
            delegate.pairingRequested(request);
        });
    }
}

void ServerSession::savePairing(ServerHandshake::SavePairing save) {
    // Answered: the request no longer waits for anyone.
    if (const auto request = std::exchange(pendingRequest_, nullptr)) {
        request->withdraw();
    }
    const auto server = server_.lock();
    const auto store = server ? server->pairingStore() : nullptr;
    if (!store) {
        logger.error("no pairing store keeps {}; its pairing is not accepted", save.deviceID);
        connection_->cancel();
        return;
    }
    store->save(save.deviceID, save.deviceName, save.secret, queue_,
                [weak = weak_from_this(),
                 deviceID = save.deviceID](Result<void, PairingStore::Error> saved) {
                    if (const auto session = weak.lock()) {
                        session->pairingSaved(deviceID, std::move(saved));
                    }
                });
}

void ServerSession::pairingSaved(const std::string& deviceID,
                                 Result<void, PairingStore::Error> saved) {
    if (!saved) {
        logger.error("the pairing of {} could not be stored ({}); it is not accepted", deviceID,
                     PairingStore::describe(saved.error()));
        connection_->cancel();
        return;
    }
    if (connection_->closed()) {
        // Stored, but the phone left before it could hear so: it pairs
        // again, which replaces this pairing.
        logger.info("{} left before its pairing was accepted", deviceID);
        return;
    }
    handleEvents(handshake_.pairingSaved());
}

void ServerSession::reportPairing(ServerHandshake::Paired paired) {
    if (!server_.expired()) {
        hub_->report([paired = std::move(paired)](RemoteServerDelegate& delegate) {
            delegate.paired(paired.deviceID, paired.deviceName);
        });
    }
}

void ServerSession::establish(ServerHandshake::Established established) {
    handshakeTimer_.cancel();
    replyTimer_.cancel();
    connection_->setReceiveLimit(FramedConnection::maxReceivedPayload);
    channel_ = std::move(established.channel);
    peer_ = std::make_shared<RemotePeer>(std::move(established.deviceID),
                                         std::move(established.deviceName), weak_from_this(), hub_);
    if (!server_.expired()) {
        hub_->report(
            [peer = peer_](RemoteServerDelegate& delegate) { delegate.peerConnected(peer); });
    }
}

void ServerSession::finish() {
    finishing_ = true;
    // Half a second lets the last message reach the phone before the close.
    finishTimer_ = queue_.postAfter(RemoteServer::closeAfterFinish,
                                    ServerHub::guarded([weak = weak_from_this()] {
                                        if (const auto session = weak.lock()) {
                                            session->close();
                                        }
                                    }));
}

void ServerSession::awaitReply() {
    replyTimer_.cancel();
    replyTimer_ = queue_.postAfter(
        RemoteServer::handshakeReplyLimit, ServerHub::guarded([weak = weak_from_this()] {
            const auto session = weak.lock();
            if (session && !session->channel_ && !session->pendingRequest_) {
                // At debug: a crowd of silent connections would flood the log.
                logger.debug("closing a connection whose phone did not answer in time");
                session->close();
            }
        }));
}

// ---- The end ----

void ServerSession::connectionClosed() {
    handshakeTimer_.cancel();
    replyTimer_.cancel();
    finishTimer_.cancel();
    const bool serverAlive = !server_.expired();
    if (const auto request = std::exchange(pendingRequest_, nullptr)) {
        request->withdraw();
        if (serverAlive) {
            hub_->report(
                [request](RemoteServerDelegate& delegate) { delegate.pairingCancelled(request); });
        }
    }
    if (peer_ && serverAlive) {
        hub_->report(
            [peer = peer_](RemoteServerDelegate& delegate) { delegate.peerDisconnected(peer); });
    }
    if (const auto server = server_.lock()) {
        server->removeSession(id_);
    }
}

void ServerSession::abort(std::string_view reason) {
    logger.debug("closing a connection: {}", reason);
    connection_->cancel();
}

}  // namespace varelo
