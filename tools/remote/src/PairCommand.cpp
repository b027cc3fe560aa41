#include "PairCommand.h"

#include <algorithm>
#include <cctype>

#include "MessageText.h"

namespace varelo::remote {

PairCommand::PairCommand(Run& run, PairingTarget target, PhoneIdentity identity,
                         HostSecrets& secrets, std::filesystem::path knownHostsFile,
                         std::shared_ptr<InputReader> input)
    : run_(run),
      target_(std::move(target)),
      identity_(std::move(identity)),
      secrets_(secrets),
      knownHostsFile_(std::move(knownHostsFile)),
      input_(std::move(input)) {}

void PairCommand::start() {
    const std::string name = printable(target_.name);
    const std::string address = target_.address.text();
    run_.console.print("Pairing with " + name + (name == address ? "" : " at " + address) + "...");
    client_ = RemoteClient::create(run_.loop.context(), run_.loop, weak_from_this());
    client_->connect(
        target_.address,
        ClientHandshake::pair({identity_.deviceID, identity_.deviceName}, target_.hostID));
}

void PairCommand::confirmCode(const ClientHandshake::ConfirmCode& code) {
    codeShown_ = true;
    run_.console.print("Code: " + code.code.substr(0, 3) + " " + code.code.substr(3));
    run_.console.prompt("Does the host show the same code? [y/N] ");
    asking_ = true;
    input_->start(
        [weak = weak_from_this()](std::string_view bytes) {
            if (const auto self = weak.lock(); self && self->asking_) {
                if (const auto lines = self->answer_.feed(bytes); !lines.empty()) {
                    self->answered(lines.front());
                }
            }
        },
        [weak = weak_from_this()] {
            if (const auto self = weak.lock(); self && self->asking_) {
                self->run_.console.print("");
                self->answered(self->answer_.finish().value_or(""));
            }
        });
}

void PairCommand::answered(std::string_view line) {
    asking_ = false;
    input_->stop();
    std::string answer(line);
    answer.erase(std::remove_if(answer.begin(), answer.end(),
                                [](unsigned char c) { return std::isspace(c); }),
                 answer.end());
    std::transform(answer.begin(), answer.end(), answer.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (answer == "y" || answer == "yes") {
        run_.console.print("Waiting for the host to approve...");
        client_->answerCode(PairingAnswer::allow);
    } else {
        client_->answerCode(PairingAnswer::deny);
        run_.console.error("pairing cancelled: the codes were not confirmed");
        run_.finish(exitFailure);
    }
}

void PairCommand::paired(const ClientHandshake::Paired& host) {
    if (const auto stored = secrets_.store(host.hostID, host.hostName, host.secret); !stored) {
        run_.console.error("paired with " + printable(host.hostName) +
                           ", but the secret cannot be kept: " + stored.error());
        run_.finish(exitFailure);
        return;
    }
    if (secrets_.notice()) {
        run_.console.print(*secrets_.notice());
    }
    pairedHost_ = KnownHost{host.hostID, host.hostName, target_.address};
    secret_ = host.secret;
    if (const auto remembered = KnownHosts::remember(knownHostsFile_, *pairedHost_); !remembered) {
        run_.console.error("paired, but " + remembered.error());
        run_.finish(exitFailure);
        return;
    }
    resume(1);
}

void PairCommand::closed(const std::optional<RemoteClientError>& error) {
    if (pairedHost_) {
        return;  // the pairing connection ends once paired; the resume goes on
    }
    if (asking_) {
        asking_ = false;
        input_->stop();
        run_.console.print("");
    }
    if (!error) {
        return;
    }
    const bool denied =
        error->kind == RemoteClientError::Kind::rejected && error->reason == RejectReason::denied;
    if (denied && codeShown_) {
        run_.console.error("the pairing was declined on the computer");
    } else if (denied) {
        run_.console.error(
            "this computer is not accepting new phones (pairing is switched off in Varelo's "
            "menu)");
    } else {
        run_.console.error(error->describe());
    }
    run_.finish(exitFailure);
}

void PairCommand::resume(int attempt) {
    PairedTarget target{*pairedHost_, {target_.address}};
    HostLink::Handlers handlers;
    handlers.ready = [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->run_.console.print("Paired with " + printable(self->run_.link->hostName()) + ".");
            self->run_.finish(exitOk);
        }
    };
    handlers.failed = [weak = weak_from_this(), attempt](const LinkFailure& failure) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        const bool tooSoon = failure.error && failure.error->reason == RejectReason::unknownDevice;
        if (tooSoon && attempt < resumeAttempts) {
            self->retry_ = self->run_.loop.postAfter(resumeRetryDelay, [weak, attempt] {
                if (const auto again = weak.lock()) {
                    again->resume(attempt + 1);
                }
            });
            return;
        }
        self->run_.console.error("paired, but resuming failed: " + failure.words);
        self->run_.finish(exitFailure);
    };
    run_.link =
        HostLink::create(run_.loop, std::move(target), {identity_.deviceID, identity_.deviceName},
                         *secret_, std::move(handlers));
    run_.link->start();
}

void PairCommand::interrupted() {
    if (asking_) {
        run_.console.print("");
    }
    if (client_) {
        client_->close();
    }
    run_.console.error("pairing interrupted");
    run_.finish(exitFailure);
}

}  // namespace varelo::remote
