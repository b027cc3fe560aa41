#include "HostLink.h"

#include "MessageText.h"

namespace varelo::remote {
namespace {

using Kind = RemoteClientError::Kind;

// Failures that say nothing about the host, only about this address.
bool dialFailure(const RemoteClientError& error) {
    return error.kind == Kind::hostNotFound || error.kind == Kind::connectionRefused ||
           error.kind == Kind::connectFailed || error.kind == Kind::timedOut;
}

// A resume the host turned away because the secrets no longer match: only
// a new pairing helps, so say how.
std::optional<std::string> pairAgain(const RemoteClientError& error, const std::string& hostName,
                                     const HostAddress& address) {
    const std::string command = "; pair again with: varelo-remote pair " + address.text();
    if (error.kind == Kind::rejected && error.reason == RejectReason::unknownDevice) {
        return hostName +
               " no longer knows this computer (it was removed from the paired "
               "phones)" +
               command;
    }
    if (error.kind == Kind::authenticationFailed) {
        return hostName +
               " did not prove that it holds this computer's secret (it was paired "
               "anew, or it is another host)" +
               command;
    }
    return std::nullopt;
}

}  // namespace

bool hostMayComeBack(const LinkFailure& failure) {
    return !failure.error || dialFailure(*failure.error) ||
           failure.error->kind == Kind::connectionLost;
}

std::shared_ptr<HostLink> HostLink::create(IoExecutor& loop, PairedTarget target,
                                           ClientHandshake::Identity identity,
                                           const SecretKey& secret, Handlers handlers) {
    return std::make_shared<HostLink>(Passkey{}, loop, std::move(target), std::move(identity),
                                      secret, std::move(handlers));
}

HostLink::HostLink(Passkey, IoExecutor& loop, PairedTarget target,
                   ClientHandshake::Identity identity, const SecretKey& secret, Handlers handlers)
    : loop_(loop),
      target_(std::move(target)),
      identity_(std::move(identity)),
      secret_(secret),
      handlers_(std::move(handlers)),
      hostName_(target_.host.name) {}

void HostLink::start() {
    dial();
}

void HostLink::dial() {
    client_ = RemoteClient::create(loop_.context(), loop_, weak_from_this());
    client_->connect(target_.addresses[addressIndex_],
                     ClientHandshake::resume(identity_, target_.host.hostID, secret_));
}

void HostLink::connected(const std::string& hostID, const std::string& hostName) {
    resumed_ = true;
    hostName_ = hostName;
    if (handlers_.reached) {
        handlers_.reached(KnownHost{hostID, hostName, client_->address()});
    }
    readyLimit_ = loop_.postAfter(answerLimit, [weak = weak_from_this()] {
        if (const auto self = weak.lock(); self && !self->ready_) {
            self->fail({self->hostName_ + " sent no welcome and status in time", std::nullopt});
        }
    });
}

void HostLink::received(const ServerMessage& message) {
    if (over_) {
        return;
    }
    if (message.as<ServerMessage::Pong>() && !waiters_.empty()) {
        Waiter waiter = std::move(waiters_.front());
        waiters_.pop_front();
        waiter.limit.cancel();
        waiter.delivered();
        return;
    }
    if (const auto* welcome = message.as<ServerMessage::Welcome>()) {
        host_ = welcome->info;
    } else if (const auto* status = message.as<ServerMessage::Status>()) {
        status_ = status->status;
    }
    if (handlers_.message) {
        handlers_.message(message);
    }
    if (!ready_ && host_ && status_ && !over_) {
        ready_ = true;
        readyLimit_.cancel();
        if (handlers_.ready) {
            handlers_.ready();
        }
    }
}

void HostLink::deliver(const std::vector<ClientMessage>& messages,
                       std::function<void()> delivered) {
    std::vector<ClientMessage> all = messages;
    if (delivered) {
        all.push_back(ClientMessage{ClientMessage::Ping{}});
    }
    for (const auto& message : all) {
        if (const auto sent = client_->send(message); !sent) {
            fail({"cannot send " + std::string(message.caseName()) + " to " + hostName_,
                  std::nullopt});
            return;
        }
    }
    if (delivered) {
        auto limit = loop_.postAfter(answerLimit, [weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->fail({self->hostName_ + " did not confirm in time", std::nullopt});
            }
        });
        waiters_.push_back({std::move(delivered), limit});
    }
}

void HostLink::closed(const std::optional<RemoteClientError>& error) {
    if (over_ || !error) {
        return;
    }
    if (!resumed_ && dialFailure(*error) && addressIndex_ + 1 < target_.addresses.size()) {
        ++addressIndex_;
        dial();
        return;
    }
    const auto words = pairAgain(*error, printable(hostName_), target_.addresses[addressIndex_]);
    fail({words.value_or(error->describe()), error});
}

void HostLink::close() {
    over_ = true;
    readyLimit_.cancel();
    for (auto& waiter : waiters_) {
        waiter.limit.cancel();
    }
    waiters_.clear();
    if (client_) {
        client_->close();
    }
}

void HostLink::fail(LinkFailure failure) {
    if (over_) {
        return;
    }
    close();
    if (handlers_.failed) {
        handlers_.failed(failure);
    }
}

}  // namespace varelo::remote
