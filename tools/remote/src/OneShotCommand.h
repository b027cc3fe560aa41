#pragma once

// A command that does one thing on the host and exits: a message (slides,
// go to, blank, clear, display, set app), a pointer shown, a ping, or the
// status shown. Each waits for the host's welcome and status, sends, and
// then waits for the pong that proves the host read it, and briefly for a
// notice: the host's way of saying it could not do it (no presentation
// open, a permission missing). A notice is shown and makes the exit status 1.
//
// A blanked screen and a pointer last only while a phone is connected, so
// those commands stay: until Enter or Ctrl-C on a terminal, until the end
// of standard input otherwise, or for the pointer's --hold. Then they take
// back what they showed, and leave once the host has read that.

#include <chrono>
#include <optional>
#include <vector>

#include "Arguments.h"
#include "HoldInput.h"
#include "HostCommand.h"

namespace varelo::remote {

class OneShotCommand final : public HostCommand {
public:
    // How long a notice caused by the command may take, from its sending.
    static constexpr auto noticeWait = std::chrono::milliseconds(300);

    OneShotCommand(Run& run, Command::Case command, HoldInput holdInput);

    void ready() override;
    void message(const ServerMessage& message) override;
    // While holding: let go, as Enter does; a second time, leave at once.
    void interrupted() override;

private:
    void ping();
    void deliver(std::vector<ClientMessage> messages);
    void awaitNotices();
    void hold();
    void release();

    const Command::Case command_;
    HoldInput holdInput_;
    // What takes back the message sent, for a command that holds.
    std::optional<ClientMessage> undo_;
    std::optional<Duration> holdLimit_;
    bool sending_ = false;
    bool awaitingNotices_ = false;
    bool noticed_ = false;
    bool holding_ = false;
    bool released_ = false;
    TimePoint sentAt_{};
    TimerHandle timer_;
};

}  // namespace varelo::remote
