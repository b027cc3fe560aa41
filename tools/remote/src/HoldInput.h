#pragma once

// Standard input as the way to let go of what a command holds on the
// audience screen (a blanked screen, a pointer): on a terminal, Enter or
// the end of input (Ctrl-D); otherwise only the end of input, so that a
// script holds it for as long as it keeps that input open.

#include <functional>
#include <memory>

#include "InputReader.h"

namespace varelo::remote {

class HoldInput {
public:
    HoldInput(std::shared_ptr<InputReader> input, bool terminal);

    [[nodiscard]] bool terminal() const { return terminal_; }
    // Calls `release` at Enter (on a terminal) or the end of input.
    void start(std::function<void()> release);
    void stop();

private:
    std::shared_ptr<InputReader> input_;
    bool terminal_;
};

}  // namespace varelo::remote
