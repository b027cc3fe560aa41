#pragma once

// What a front end does for the pairing question: show it, and stop showing
// it when the phone's request went away. The console asks at the terminal;
// the desktop front end shows a dialog.

#include <memory>

#include "varelo/app/PairingPrompt.h"

namespace varelo {

class PairingPromptView {
public:
    virtual ~PairingPromptView() = default;

    // Asks the person; their choice goes to prompt->answer(). Only one
    // prompt is shown at a time.
    virtual void showPairingPrompt(const std::shared_ptr<PairingPrompt>& prompt) = 0;
    // The prompt being shown was cancelled: stop asking. Its answer would be
    // discarded anyway.
    virtual void pairingPromptCancelled(const std::shared_ptr<PairingPrompt>& prompt) = 0;
    // Another phone asked to pair while a prompt was open, and was refused
    // at once. A phone may ask many times a second: a front end that shows
    // these must sum them up. Nothing by default.
    virtual void pairingRequestRefused() {}
};

}  // namespace varelo
