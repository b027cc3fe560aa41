#include "varelo/link/RemoteClient.h"

#include <asio/post.hpp>
#include <string_view>
#include <utility>

#include "varelo/base/Log.h"
#include "varelo/protocol/Json.h"

namespace varelo {
namespace {

constexpr Logger log{"remote"};

using Kind = RemoteClientError::Kind;
using asio::ip::tcp;

std::string_view textOf(const FramedConnection::Payload& payload) {
    return {reinterpret_cast<const char*>(payload.data()), payload.size()};
}

FramedConnection::Payload payloadOf(const std::string& text) {
    return FramedConnection::Payload(text.begin(), text.end());
}

// What a failed handshake means to the person at this end.
std::pair<Kind, std::string> explain(const HandshakeFailure& failure) {
    if (const auto* error = std::get_if<HandshakeError>(&failure)) {
        switch (*error) {
            case HandshakeError::unexpectedMessage:
                return {Kind::protocolError, "the host sent a handshake message out of place"};
            case HandshakeError::badProof:
                return {Kind::authenticationFailed,
                        "the host's acceptance of the pairing does not check out"};
            case HandshakeError::badCommitment:
                return {Kind::authenticationFailed,
                        "the host's pairing nonce does not match its commitment"};
            case HandshakeError::wrongHost:
                return {Kind::wrongHost, ""};
        }
    }
    switch (std::get<CryptoError>(failure)) {
        case CryptoError::invalidKey:
            return {Kind::protocolError, "the host sent an unusable key"};
        case CryptoError::authenticationFailed:
            return {Kind::authenticationFailed,
                    "the host could not prove it holds this computer's secret"};
        case CryptoError::decryptionFailed:
            break;
    }
    return {Kind::protocolError, "a record from the host does not open"};
}

}  // namespace

std::shared_ptr<RemoteClient> RemoteClient::create(asio::io_context& io, Executor& timers,
                                                   std::weak_ptr<RemoteClientDelegate> delegate,
                                                   Limits limits) {
    return std::make_shared<RemoteClient>(Passkey{}, io, timers, std::move(delegate), limits);
}

RemoteClient::RemoteClient(Passkey, asio::io_context& io, Executor& timers,
                           std::weak_ptr<RemoteClientDelegate> delegate, Limits limits)
    : io_(io),
      timers_(timers),
      delegate_(std::move(delegate)),
      limits_(limits),
      resolver_(io),
      socket_(io) {}

// The resolver and the socket cancel what is in flight; those completions
// find no client behind their weak pointer. The connection goes with us.
RemoteClient::~RemoteClient() {
    deadline_.cancel();
    if (connection_) {
        connection_->cancel();
    }
}

// ---- Dialling ----

void RemoteClient::connect(HostAddress address, ClientHandshake handshake) {
    if (stage_ != Stage::idle) {
        return;
    }
    address_ = std::move(address);
    handshake_.emplace(std::move(handshake));
    stage_ = Stage::connecting;
    armDeadline(limits_.connect);
    log.debug("resolving {}", address_.text());
    resolver_.async_resolve(address_.host, std::to_string(address_.port),
                            tcp::resolver::numeric_service,
                            [weak = weak_from_this()](const asio::error_code& error,
                                                      const tcp::resolver::results_type& found) {
                                if (const auto self = weak.lock()) {
                                    self->resolved(error, found);
                                }
                            });
}

void RemoteClient::resolved(const asio::error_code& error,
                            const tcp::resolver::results_type& found) {
    if (stage_ != Stage::connecting) {
        return;
    }
    if (error || found.empty()) {
        log.debug("cannot resolve {}: {}", address_.host, error.message());
        end(failure(Kind::hostNotFound));
        return;
    }
    for (const auto& entry : found) {
        endpoints_.push_back(entry.endpoint());
    }
    dial(0);
}

// Each address the name has, in the resolver's order, until one answers.
void RemoteClient::dial(std::size_t index) {
    if (index >= endpoints_.size()) {
        if (lastDialError_ == asio::error::connection_refused) {
            end(failure(Kind::connectionRefused));
        } else {
            end(failure(Kind::connectFailed, lastDialError_.message()));
        }
        return;
    }
    asio::error_code ignored;
    socket_.close(ignored);
    socket_.async_connect(endpoints_[index],
                          [weak = weak_from_this(), index](const asio::error_code& error) {
                              if (const auto self = weak.lock()) {
                                  self->dialled(index, error);
                              }
                          });
}

void RemoteClient::dialled(std::size_t index, const asio::error_code& error) {
    if (stage_ != Stage::connecting) {
        return;
    }
    if (error) {
        log.debug("cannot connect to {}: {}", endpoints_[index].address().to_string(),
                  error.message());
        lastDialError_ = error;
        dial(index + 1);
        return;
    }
    startHandshake();
}

// ---- The handshake: plain frames ----

void RemoteClient::startHandshake() {
    // Every message travels in a frame of its own, at once: a pointer moving
    // on the audience screen must not wait for a full packet.
    asio::error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
    connection_ = FramedConnection::create(std::move(socket_));
    connection_->onFrame([weak = weak_from_this()](FramedConnection::Payload payload) {
        if (const auto self = weak.lock()) {
            self->frameArrived(payload);
        }
    });
    connection_->onClose([weak = weak_from_this()](std::optional<FramedConnection::Error> error) {
        if (const auto self = weak.lock()) {
            self->connectionClosed(error);
        }
    });
    connection_->start();
    stage_ = Stage::handshaking;
    carryOut(handshake_->start());
    armDeadline(limits_.answer);
}

void RemoteClient::frameArrived(const FramedConnection::Payload& payload) {
    switch (stage_) {
        case Stage::handshaking:
        case Stage::awaitingUser:  // the host may turn us away while our user decides
            handshakeFrame(payload);
            return;
        case Stage::established:
            sealedFrame(payload);
            return;
        case Stage::idle:
        case Stage::connecting:
        case Stage::closed:
            return;
    }
}

void RemoteClient::handshakeFrame(const FramedConnection::Payload& payload) {
    const auto message = decodeHandshakeMessage(textOf(payload));
    if (!message) {
        log.debug("unreadable handshake message: {}", message.error().description);
        end(failure(Kind::protocolError, "the host's answer is not a handshake message"));
        return;
    }
    log.debug("host sent {}", message->caseName());
    auto events = handshake_->handle(*message);
    if (!events) {
        log.debug("handshake failed: {}", toString(events.error()));
        auto [kind, detail] = explain(events.error());
        end(failure(kind, std::move(detail)));
        return;
    }
    carryOut(std::move(events).value());
    if (stage_ == Stage::handshaking) {
        armDeadline(limits_.answer);
    }
}

void RemoteClient::answerCode(PairingAnswer answer) {
    if (stage_ != Stage::awaitingUser) {
        return;
    }
    stage_ = Stage::handshaking;
    carryOut(handshake_->confirm(answer));
    if (stage_ == Stage::handshaking) {
        armDeadline(limits_.approval);
    }
}

void RemoteClient::carryOut(Events events) {
    for (auto& event : events) {
        if (stage_ == Stage::closed) {
            return;
        }
        if (auto* send = std::get_if<ClientHandshake::Send>(&event)) {
            const auto json = encode(send->message);
            if (!json) {
                end(failure(Kind::protocolError, "cannot write a handshake message"));
                return;
            }
            connection_->send(payloadOf(*json));
        } else if (auto* code = std::get_if<ClientHandshake::ConfirmCode>(&event)) {
            stage_ = Stage::awaitingUser;
            deadline_.cancel();
            report([code = std::move(*code)](RemoteClientDelegate& d) { d.confirmCode(code); });
        } else if (auto* established = std::get_if<ClientHandshake::Established>(&event)) {
            stage_ = Stage::established;
            deadline_.cancel();
            channel_ = std::move(established->channel);
            log.debug("resumed with {} at {}", established->hostName, address_.text());
            report([hostID = established->hostID, hostName = established->hostName](
                       RemoteClientDelegate& d) { d.connected(hostID, hostName); });
        } else if (auto* paired = std::get_if<ClientHandshake::Paired>(&event)) {
            log.debug("paired with {}", paired->hostName);
            report([paired = std::move(*paired)](RemoteClientDelegate& d) { d.paired(paired); });
        } else if (auto* rejected = std::get_if<ClientHandshake::Rejected>(&event)) {
            pendingError_ = failure(Kind::rejected);
            pendingError_->reason = rejected->reason;
        } else if (std::holds_alternative<ClientHandshake::Finish>(event)) {
            end(std::exchange(pendingError_, std::nullopt));
        }
    }
}

// ---- The channel: sealed frames ----

void RemoteClient::sealedFrame(const FramedConnection::Payload& payload) {
    const auto plaintext = channel_->open(payload);
    if (!plaintext) {
        end(failure(Kind::protocolError, "a record from the host does not open"));
        return;
    }
    auto message = decodeServerMessage(
        std::string_view(reinterpret_cast<const char*>(plaintext->data()), plaintext->size()));
    if (!message) {
        log.debug("unreadable host message: {}", message.error().description);
        end(failure(Kind::protocolError, "the host sent a message this program cannot read"));
        return;
    }
    report(
        [message = std::move(message).value()](RemoteClientDelegate& d) { d.received(message); });
}

Result<void, RemoteClient::SendError> RemoteClient::send(const ClientMessage& message) {
    if (stage_ != Stage::established) {
        return fail(SendError::notConnected);
    }
    const auto json = encode(message);
    if (!json) {
        return fail(SendError::notEncodable);
    }
    auto record = channel_->seal(textBytes(*json));
    if (!record) {
        return fail(SendError::notSealed);
    }
    connection_->send(std::move(record).value());
    return {};
}

// ---- The end ----

void RemoteClient::close() {
    if (stage_ != Stage::closed) {
        end(std::nullopt);
    }
}

void RemoteClient::connectionClosed(const std::optional<FramedConnection::Error>& error) {
    if (stage_ == Stage::closed) {
        return;
    }
    if (!error) {
        end(failure(Kind::connectionLost, "the host closed the connection"));
    } else if (error->frameError()) {
        end(failure(Kind::protocolError, error->describe()));
    } else {
        end(failure(Kind::connectionLost, error->networkError()->message()));
    }
}

void RemoteClient::armDeadline(Duration limit) {
    deadline_.cancel();
    deadline_ = timers_.postAfter(limit, [weak = weak_from_this()] {
        if (const auto self = weak.lock(); self && self->stage_ != Stage::closed) {
            log.debug("{} did not answer in time", self->address_.text());
            self->end(self->failure(Kind::timedOut));
        }
    });
}

void RemoteClient::end(std::optional<RemoteClientError> error) {
    if (stage_ == Stage::closed) {
        return;
    }
    stage_ = Stage::closed;
    deadline_.cancel();
    resolver_.cancel();
    asio::error_code ignored;
    socket_.close(ignored);
    if (connection_) {
        // On this thread its onClose runs now, and finds us closed.
        connection_->cancel();
    }
    channel_.reset();
    if (error) {
        log.debug("connection to {} ended: {}", address_.text(), error->describe());
    }
    report([error = std::move(error)](RemoteClientDelegate& d) { d.closed(error); });
}

RemoteClientError RemoteClient::failure(Kind kind, std::string detail) const {
    return RemoteClientError{kind, address_.text(), std::nullopt, std::move(detail)};
}

// Reports go through the context's queue: never from inside a call of the
// delegate's, and in the order they were made.
template <typename Report>
void RemoteClient::report(Report&& report) {
    asio::post(io_, [delegate = delegate_, report = std::forward<Report>(report)]() mutable {
        const auto target = delegate.lock();
        if (!target) {
            return;
        }
        try {
            report(*target);
        } catch (const std::exception& exception) {
            log.error("a report of the remote client failed: {}", exception.what());
        }
    });
}

}  // namespace varelo
