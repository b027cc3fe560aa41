#include "HostSession.h"

#include "ListenerProbe.h"
#include "MessageText.h"

namespace varelo::remote {

std::shared_ptr<HostSession> HostSession::create(Run& run, PairedTarget target,
                                                 ClientHandshake::Identity identity,
                                                 const SecretKey& secret, Reached reached) {
    return std::make_shared<HostSession>(Passkey{}, run, std::move(target), std::move(identity),
                                         secret, std::move(reached));
}

HostSession::HostSession(Passkey, Run& run, PairedTarget target, ClientHandshake::Identity identity,
                         const SecretKey& secret, Reached reached)
    : run_(run),
      target_(std::move(target)),
      identity_(std::move(identity)),
      secret_(secret),
      reached_(std::move(reached)),
      reconnector_(run.loop, [this] { dial(); }) {}

void HostSession::start(const std::shared_ptr<HostCommand>& command) {
    command_ = command;
    dial();
}

void HostSession::dial() {
    const std::weak_ptr<HostSession> weak = weak_from_this();
    HostLink::Handlers handlers;
    handlers.ready = [weak] {
        if (const auto self = weak.lock()) {
            self->ready();
        }
    };
    handlers.message = [weak](const ServerMessage& message) {
        if (const auto self = weak.lock()) {
            if (const auto command = self->command_.lock()) {
                command->message(message);
            }
        }
    };
    handlers.failed = [weak](const LinkFailure& failure) {
        if (const auto self = weak.lock()) {
            self->failed(failure);
        }
    };
    handlers.reached = [weak](const KnownHost& at) {
        if (const auto self = weak.lock()) {
            self->reachedAt_ = at.address;
            if (self->reached_) {
                self->reached_(at);
            }
        }
    };
    run_.link = HostLink::create(run_.loop, target_, identity_, secret_, std::move(handlers));
    run_.link->start();
}

void HostSession::ready() {
    const auto command = command_.lock();
    if (!command) {
        return;
    }
    if (lost_) {
        lost_ = false;
        reconnector_.reconnected();
        command->reconnected();
    }
    everReady_ = true;
    command->ready();
}

void HostSession::failed(const LinkFailure& failure) {
    const auto command = command_.lock();
    if (!command) {
        return;
    }
    if (!everReady_ || !command->staysConnected() || !hostMayComeBack(failure)) {
        command->failed(failure);
        return;
    }
    if (lost_) {
        reconnector_.retry();  // an attempt failed; the line was said
        return;
    }
    // Did the host close the connection: is it gone, or did it close it on
    // purpose and stay? (A host that stopped answering is dialled again.)
    const bool closedByHost =
        failure.error && failure.error->kind == RemoteClientError::Kind::connectionLost;
    if (!closedByHost || !reachedAt_) {
        lost(failure);
        return;
    }
    probeListener(
        run_.loop.context(), run_.loop, *reachedAt_,
        [weak = weak_from_this(), failure](bool listening) {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            if (!listening) {
                self->lost(failure);
            } else if (const auto current = self->command_.lock()) {
                current->failed({printable(self->run_.link->hostName()) + " ended the connection",
                                 failure.error});
            }
        });
}

void HostSession::lost(const LinkFailure& failure) {
    const auto command = command_.lock();
    if (!command) {
        return;
    }
    lost_ = true;
    reconnector_.retry();
    command->reconnecting(failure);
}

}  // namespace varelo::remote
