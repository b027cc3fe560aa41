#pragma once

// The interactive mode on a terminal: keys drive the presentation and one
// status line at the bottom stays current. Right, down, Page Down, space
// and n go forward; left, up, Page Up and p back; Home and End to the first
// and last slide; b and w blank the screen black or white (pressed again,
// they show it again); q leaves. Notices, notes and changes of the host
// appear above the status line. While the host is away and dialled again,
// the status line says so and keys do nothing.

#include <memory>

#include "HostCommand.h"
#include "InputReader.h"
#include "KeyDecoder.h"
#include "RawTerminal.h"

namespace varelo::remote {

class KeysCommand final : public HostCommand {
public:
    KeysCommand(Run& run, std::shared_ptr<InputReader> input, RawTerminal& terminal);

    void ready() override;
    void message(const ServerMessage& message) override;
    void interrupted() override;
    [[nodiscard]] bool staysConnected() const override { return true; }
    void reconnecting(const LinkFailure& failure) override;
    // The terminal was suspended and is back: draw again.
    void resumed();

private:
    void pressed(const KeyPress& key);
    void send(ClientMessage message);
    void toggleBlank(BlankScreen screen);
    void quit();
    void showStatus();

    std::shared_ptr<InputReader> input_;
    RawTerminal& terminal_;
    KeyDecoder decoder_;
    bool ready_ = false;
    bool connected_ = false;
    bool quitting_ = false;
    std::optional<std::string> shownNotes_;
};

}  // namespace varelo::remote
