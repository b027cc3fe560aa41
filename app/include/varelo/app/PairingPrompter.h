#pragma once

// The pairing questions of the server's requests, one at a time:
//
//  - a request while another is being asked is denied at once (and the
//    front end told), and the question being asked is left alone;
//  - a question is shown from the main executor after the report that
//    raised it has returned;
//  - a request that goes away while it is asked stops the question, and any
//    answer after that is discarded; one that goes away before it was shown
//    is never shown;
//  - without a front end to ask, the request is denied.
//
// Main thread only.

#include <memory>

#include "varelo/app/PairingPrompt.h"
#include "varelo/app/PairingPromptView.h"
#include "varelo/base/Executor.h"

namespace varelo {

class PairingPrompter final : public std::enable_shared_from_this<PairingPrompter> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // The executor must outlive the prompter.
    [[nodiscard]] static std::shared_ptr<PairingPrompter> create(Executor& main);
    PairingPrompter(Passkey, Executor& main) : main_(main) {}

    // Held weakly.
    void setView(std::weak_ptr<PairingPromptView> view) { view_ = std::move(view); }

    void requested(const std::shared_ptr<PairingRequest>& request);
    void cancelled(const std::shared_ptr<PairingRequest>& request);

    // The question being asked or about to be; null when there is none.
    [[nodiscard]] const std::shared_ptr<PairingPrompt>& current() const { return current_; }

private:
    void show(const std::shared_ptr<PairingPrompt>& prompt);
    void finished(const PairingPrompt& prompt);

    Executor& main_;
    std::weak_ptr<PairingPromptView> view_;
    std::shared_ptr<PairingPrompt> current_;
    bool shown_ = false;
};

}  // namespace varelo
