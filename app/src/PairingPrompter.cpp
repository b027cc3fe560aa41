#include "varelo/app/PairingPrompter.h"

#include "varelo/base/Log.h"

namespace varelo {
namespace {

constexpr Logger log{"commands"};

}  // namespace

std::shared_ptr<PairingPrompter> PairingPrompter::create(Executor& main) {
    return std::make_shared<PairingPrompter>(Passkey{}, main);
}

void PairingPrompter::requested(const std::shared_ptr<PairingRequest>& request) {
    if (current_) {
        // The question already asked stays; this phone hears no at once.
        // Logged at debug only: a phone can ask again and again, and the
        // front end sums the refusals up.
        log.debug("refusing a second pairing request while one is being asked");
        request->respond(PairingAnswer::deny);
        if (const auto view = view_.lock()) {
            view->pairingRequestRefused();
        }
        return;
    }
    current_ =
        std::make_shared<PairingPrompt>(request, [weak = weak_from_this()](PairingPrompt& prompt) {
            if (const auto self = weak.lock()) {
                self->finished(prompt);
            }
        });
    // After the server's report has returned, as a dialog would open.
    main_.post([weak = weak_from_this(), prompt = current_] {
        if (const auto self = weak.lock()) {
            self->show(prompt);
        }
    });
}

void PairingPrompter::show(const std::shared_ptr<PairingPrompt>& prompt) {
    if (prompt != current_ || prompt->finished()) {
        return;  // cancelled before it could be shown: nobody need see it
    }
    const auto view = view_.lock();
    if (!view) {
        log.info("no front end can ask about a pairing request; denying it");
        prompt->answer(PairingAnswer::deny);
        return;
    }
    shown_ = true;
    view->showPairingPrompt(prompt);
}

void PairingPrompter::cancelled(const std::shared_ptr<PairingRequest>& request) {
    if (!current_ || current_->request().id() != request->id()) {
        return;
    }
    const auto prompt = current_;
    const bool wasShown = shown_;
    prompt->cancel();
    if (wasShown) {
        if (const auto view = view_.lock()) {
            view->pairingPromptCancelled(prompt);
        }
    }
}

void PairingPrompter::finished(const PairingPrompt& prompt) {
    if (current_.get() == &prompt) {
        current_.reset();
        shown_ = false;
    }
}

}  // namespace varelo
