#include "HostSession.h"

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
    handlers.reached = reached_;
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
    reconnector_.retry();
    if (!lost_) {
        lost_ = true;
        command->reconnecting(failure);
    }
}

}  // namespace varelo::remote
