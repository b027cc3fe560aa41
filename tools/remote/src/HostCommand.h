#pragma once

// What the commands that talk to a paired host share: the main loop, the
// console, the link, and the way out with an exit status. Each command
// reacts to the link's reports; the loop runs until one of them finishes.

#include <memory>

#include "Console.h"
#include "HostLink.h"
#include "MessageText.h"
#include "varelo/base/IoExecutor.h"

namespace varelo::remote {

// The exit statuses; 2, for a command line that cannot be used, is main's.
inline constexpr int exitOk = 0;
inline constexpr int exitFailure = 1;

struct Run {
    MainLoopExecutor loop;
    Console console;
    std::shared_ptr<HostLink> link;
    int exitStatus = exitOk;

    // Closes the link and leaves the loop with that status.
    void finish(int status) {
        if (link) {
            link->close();
        }
        exitStatus = status;
        loop.quit();
    }
};

class HostCommand : public std::enable_shared_from_this<HostCommand> {
public:
    explicit HostCommand(Run& run) : run_(run) {}
    virtual ~HostCommand() = default;
    HostCommand(const HostCommand&) = delete;
    HostCommand& operator=(const HostCommand&) = delete;

    // The host's welcome and status are in.
    virtual void ready() = 0;
    virtual void message(const ServerMessage& /*message*/) {}
    // Ctrl-C, or a request to terminate: the command did not get done.
    virtual void interrupted() {
        run_.console.error("interrupted");
        run_.finish(exitFailure);
    }
    // Whether the command carries on when a host it reached goes away: it
    // is dialled again, and ready() comes again once it is back.
    [[nodiscard]] virtual bool staysConnected() const { return false; }
    // The link is lost and dialled again; nothing can be sent meanwhile.
    virtual void reconnecting(const LinkFailure& failure) {
        run_.console.error(failure.words + "; reconnecting...");
    }
    // The host is back; ready() follows.
    virtual void reconnected() {
        run_.console.error("reconnected to " + printable(run_.link->hostName()));
    }
    virtual void failed(const LinkFailure& failure) {
        run_.console.setStatusLine(std::nullopt);
        run_.console.error(failure.words);
        run_.finish(exitFailure);
    }

protected:
    template <typename Self>
    std::weak_ptr<Self> weakSelf(Self* self) {
        return std::static_pointer_cast<Self>(self->shared_from_this());
    }

    Run& run_;
};

}  // namespace varelo::remote
