#include "varelo/control/ImpressBridge.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "varelo/base/IoExecutor.h"
#include "varelo/base/Log.h"
#include "varelo/control/AppDetection.h"
#include "varelo/control/HelperProcess.h"
#include "varelo/control/ImpressHelperMessages.h"

namespace varelo {

namespace {

constexpr Logger logger{"impress"};
constexpr Duration firstBackOff = std::chrono::seconds(1);
constexpr Duration longestBackOff = std::chrono::seconds(30);

}  // namespace

std::shared_ptr<ImpressBridge> ImpressBridge::create(Environment environment) {
    return std::shared_ptr<ImpressBridge>(new ImpressBridge(std::move(environment)));
}

ImpressBridge::ImpressBridge(Environment environment)
    : environment_(std::move(environment)), io_(std::make_unique<SerialExecutor>("impress-io")) {}

ImpressBridge::~ImpressBridge() {
    for (auto& [id, pending] : pending_) {
        pending.timeOut.cancel();
    }
    idleCheck_.cancel();
    if (helper_) {
        helper_->kill();
        helper_.reset();
    }
    // io_ goes last: its thread stops, and what it held of the helper with it.
}

bool ImpressBridge::handles(const RunningApplication& application) const {
    return application.bundleIdentifier && impressBundleIDs.contains(*application.bundleIdentifier);
}

std::optional<RunningApplication> ImpressBridge::reachableApplication() {
    if (environment_.helper.empty() || environment_.main.now() < notBefore_ || !pipeOffered()) {
        return std::nullopt;
    }
    RunningApplication impress;
    impress.bundleIdentifier = std::string(appTables::impressWindowClasses[0]);
    impress.localizedName = "LibreOffice Impress";
    return impress;
}

void ImpressBridge::read(const RunningApplication& application, ReadingHandler done) {
    request(application, std::nullopt, std::move(done));
}

void ImpressBridge::perform(const RunningApplication& application, Command command,
                            CommandHandler done) {
    request(application, command, std::move(done));
}

void ImpressBridge::setOnChanged(std::function<void()> handler) {
    onChanged_ = std::move(handler);
}

std::optional<pid_t> ImpressBridge::helperProcess() const {
    return helper_ ? std::optional<pid_t>(helper_->pid()) : std::nullopt;
}

std::string ImpressBridge::pipePath() const {
    return environment_.pipeFolder + "/OSL_PIPE_" + std::to_string(::getuid()) + "_" +
           environment_.pipeName;
}

void ImpressBridge::request(const RunningApplication& application, std::optional<Command> command,
                            Handler done) {
    if (!handles(application) || !ensureHelper()) {
        answer(std::move(done), Error::notReached);
        return;
    }
    const std::int64_t id = nextId_++;
    std::weak_ptr<ImpressBridge> weak = weak_from_this();
    TimerHandle timeOut = environment_.main.postAfter(environment_.answerLimit, [weak, id] {
        if (auto self = weak.lock()) {
            self->timedOut(id);
        }
    });
    pending_.emplace(id, Pending{std::move(done), timeOut});
    helper_->send(impressHelper::requestLine(id, command));
    lastAsked_ = environment_.main.now();
}

bool ImpressBridge::pipeOffered() const {
    // Only a socket: the file's being there says nothing of whether
    // LibreOffice still serves it (a killed one leaves it), which the
    // helper finds out.
    struct stat status {};
    return ::stat(pipePath().c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

bool ImpressBridge::ensureHelper() {
    if (helper_) {
        return true;
    }
    if (environment_.main.now() < notBefore_ || !pipeOffered() || environment_.helper.empty()) {
        return false;
    }
    std::vector<std::string> argv = environment_.helper;
    argv.insert(argv.end(), {"--pipe", environment_.pipeName});
    const std::uint64_t generation = ++generation_;
    saidGone_ = false;
    std::weak_ptr<ImpressBridge> weak = weak_from_this();
    Executor& main = environment_.main;
    HelperProcess::Handlers handlers{
        [weak, generation, &main](std::string line) {
            main.post([weak, generation, line = std::move(line)] {
                if (auto self = weak.lock()) {
                    self->heard(generation, line);
                }
            });
        },
        [weak, generation, &main](HelperProcess::Ending ending) {
            main.post([weak, generation, ending] {
                if (auto self = weak.lock()) {
                    self->ended(generation, ending == HelperProcess::Ending::lineTooLong);
                }
            });
        }};
    helper_ = HelperProcess::start(*io_, argv, lineLimit, std::move(handlers));
    if (!helper_) {
        logger.error("cannot start {}", argv.front());
        dropHelper(Error::notReached);
        return false;
    }
    logger.debug("helper {} started", helper_->pid());
    lastAsked_ = main.now();
    if (!idleCheck_.pending()) {
        checkIdle();
    }
    return true;
}

void ImpressBridge::heard(std::uint64_t generation, const std::string& line) {
    if (generation != generation_ || !helper_) {
        return;
    }
    const auto message = impressHelper::parseHelperLine(line);
    if (!message) {
        if (!badLineLogged_) {
            badLineLogged_ = true;
            logger.error("the helper answered a line that is no message; it is started again");
        }
        dropHelper(Error::malformed);
        return;
    }
    if (std::holds_alternative<impressHelper::Changed>(*message)) {
        if (onChanged_) {
            onChanged_();
        }
        return;
    }
    if (const auto* gone = std::get_if<impressHelper::Gone>(&*message)) {
        // It ends by itself; its end fails what it still holds. A socket
        // left by a LibreOffice that was killed says this at every try.
        logger.debug("LibreOffice is gone: {}", gone->message);
        saidGone_ = true;
        return;
    }
    const auto& reply = std::get<impressHelper::Answer>(*message);
    const auto found = pending_.find(reply.id);
    if (found == pending_.end()) {
        return;  // Answered after its time-out.
    }
    Pending pending = std::move(found->second);
    pending_.erase(found);
    pending.timeOut.cancel();
    if (!std::holds_alternative<Error>(reply.outcome)) {
        failures_ = 0;
    }
    // An answer that does not fit its request is nonsense too.
    std::visit(
        [&reply](auto& done) {
            using Done = std::decay_t<decltype(done)>;
            if (const auto* error = std::get_if<Error>(&reply.outcome)) {
                done(fail(*error));
            } else if constexpr (std::is_same_v<Done, ReadingHandler>) {
                const auto* reading = std::get_if<Reading>(&reply.outcome);
                done(reading ? Result<Reading, Error>(*reading) : fail(Error::malformed));
            } else {
                done(std::holds_alternative<impressHelper::Answer::Done>(reply.outcome)
                         ? Result<void, Error>()
                         : fail(Error::malformed));
            }
        },
        pending.done);
}

void ImpressBridge::ended(std::uint64_t generation, bool lineTooLong) {
    if (generation != generation_ || !helper_) {
        return;
    }
    if (lineTooLong) {
        if (!badLineLogged_) {
            badLineLogged_ = true;
            logger.error("the helper wrote a line longer than {} bytes; it is started again",
                         lineLimit);
        }
        dropHelper(Error::malformed);
        return;
    }
    if (!saidGone_) {
        logger.info("the helper ended");
    }
    dropHelper(Error::notReached);
}

void ImpressBridge::timedOut(std::int64_t id) {
    const auto found = pending_.find(id);
    if (found == pending_.end()) {
        return;
    }
    Handler done = std::move(found->second.done);
    pending_.erase(found);
    answer(std::move(done), Error::notAnswering);
    // A helper stuck in a call answers nothing else either.
    logger.info("the helper did not answer in time");
    dropHelper(Error::notAnswering);
}

void ImpressBridge::dropHelper(Error error) {
    if (helper_) {
        helper_->kill();
        helper_.reset();
    }
    ++generation_;
    saidGone_ = false;
    ++failures_;
    const Duration backOff =
        std::min<Duration>(firstBackOff * (1LL << std::min(failures_ - 1, 5)), longestBackOff);
    notBefore_ = environment_.main.now() + backOff;
    auto failed = std::move(pending_);
    pending_.clear();
    for (auto& [id, pending] : failed) {
        pending.timeOut.cancel();
        answer(std::move(pending.done), error);
    }
}

void ImpressBridge::checkIdle() {
    if (!helper_) {
        return;
    }
    const Duration idle = environment_.main.now() - lastAsked_;
    if (idle >= environment_.idleLimit && pending_.empty()) {
        logger.debug("helper stopped after {} s without questions",
                     std::chrono::duration_cast<std::chrono::seconds>(idle).count());
        helper_->kill();
        helper_.reset();
        ++generation_;
        return;
    }
    std::weak_ptr<ImpressBridge> weak = weak_from_this();
    idleCheck_ = environment_.main.postAfter(
        std::max<Duration>(environment_.idleLimit - idle, std::chrono::seconds(1)), [weak] {
            if (auto self = weak.lock()) {
                self->checkIdle();
            }
        });
}

void ImpressBridge::answer(Handler done, Error error) {
    std::weak_ptr<ImpressBridge> weak = weak_from_this();
    environment_.main.post([weak, done = std::move(done), error]() mutable {
        if (!weak.lock()) {
            return;
        }
        std::visit([error](auto& handler) { handler(fail(error)); }, done);
    });
}

}  // namespace varelo
