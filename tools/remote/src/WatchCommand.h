#pragma once

// `watch`: every host message as it arrives, until Ctrl-C (exit status 0),
// across the host going away and coming back, or until the host turns us
// away (1).

#include "HostCommand.h"
#include "MessageText.h"

namespace varelo::remote {

class WatchCommand final : public HostCommand {
public:
    using HostCommand::HostCommand;

    void ready() override {}
    [[nodiscard]] bool staysConnected() const override { return true; }
    void message(const ServerMessage& message) override { run_.console.print(describe(message)); }
    void interrupted() override { run_.finish(exitOk); }
};

}  // namespace varelo::remote
