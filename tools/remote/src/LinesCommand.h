#pragma once

// The interactive mode when standard input is not a terminal: each line is
// one command, in the words of the command line ("next", "goto 12",
// "blank black", "pointer laser 0.5 0.5 --hold 1"), carried out one after
// the other, each once the host has read the one before. Host messages are
// printed as `watch` prints them. "help" lists the commands; "quit", or
// the end of input, leaves once everything sent has arrived. A line that
// cannot be used is reported with its number and skipped, and makes the
// exit status 1. When the host goes away, the lines wait until it is back
// (the one being carried out may be lost with the connection).

#include <deque>
#include <memory>
#include <string>

#include "Arguments.h"
#include "HostCommand.h"
#include "InputReader.h"

namespace varelo::remote {

class LinesCommand final : public HostCommand {
public:
    LinesCommand(Run& run, std::shared_ptr<InputReader> input);

    void ready() override;
    void message(const ServerMessage& message) override;
    [[nodiscard]] bool staysConnected() const override { return true; }
    void reconnecting(const LinkFailure& failure) override;

private:
    void next();
    void carryOut(const Command::Case& command, std::function<void()> done);
    void leave();

    std::shared_ptr<InputReader> input_;
    LineSplitter splitter_;
    std::deque<std::string> lines_;
    std::size_t lineNumber_ = 0;
    bool started_ = false;
    bool connected_ = false;
    bool busy_ = false;
    bool inputEnded_ = false;
    bool leaving_ = false;
    bool faulty_ = false;
    TimerHandle hold_;
};

}  // namespace varelo::remote
