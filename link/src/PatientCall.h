#pragma once

// Runs a slow call (a keychain's, say) on a worker executor and hands its
// answer to a reply on the caller's executor, or a stand-in answer once the
// caller has waited its patience out, whichever comes first; the other is
// dropped. The wait is measured on the caller's executor, so a worker stuck
// inside a call cannot hold the answer back, and calls queued behind a stuck
// one run out of patience on their own.
//
// The reply runs on the caller's executor exactly once. What the work
// captures lives until it finishes, however late that is.

#include <functional>
#include <memory>
#include <utility>

#include "varelo/base/Executor.h"

namespace varelo {

template <typename Answer>
void callPatiently(Executor& worker, Executor& caller, Duration patience,
                   std::function<Answer()> work, Answer standIn,
                   std::function<void(Answer)> reply) {
    // Touched on the caller's executor only.
    struct Waiting {
        std::function<void(Answer)> reply;
        TimerHandle timer;
        bool answered = false;
    };
    auto waiting = std::make_shared<Waiting>();
    waiting->reply = std::move(reply);
    waiting->timer = caller.postAfter(patience, [waiting, standIn = std::move(standIn)] {
        if (!std::exchange(waiting->answered, true)) {
            waiting->reply(standIn);
        }
    });
    worker.post([waiting, &caller, work = std::move(work)] {
        Answer answer = work();
        caller.post([waiting, answer = std::move(answer)] {
            if (!std::exchange(waiting->answered, true)) {
                waiting->timer.cancel();
                waiting->reply(answer);
            }
        });
    });
}

}  // namespace varelo
