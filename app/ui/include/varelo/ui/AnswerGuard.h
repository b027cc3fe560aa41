#pragma once

// Keeps a question's buttons shut for a moment each time it comes into view,
// the way browsers guard their permission prompts: a key or a click meant
// for something else (the Space or Return that advances a slideshow, a
// click already on its way) cannot answer a question nobody has read yet.
// Each arm() starts the moment again; `changed` hears when the buttons shut
// and when they open. The moment runs on the executor's clock, so tests
// drive it with a ManualExecutor.
//
// Used on its executor's thread only.

#include <functional>
#include <memory>

#include "varelo/base/Executor.h"

namespace varelo::ui {

class AnswerGuard {
public:
    static constexpr Duration moment = std::chrono::seconds(1);

    using Changed = std::function<void(bool open)>;

    AnswerGuard(Executor& executor, Changed changed);
    ~AnswerGuard();
    AnswerGuard(const AnswerGuard&) = delete;
    AnswerGuard& operator=(const AnswerGuard&) = delete;

    // Shuts the buttons now and opens them `moment` later.
    void arm();
    [[nodiscard]] bool open() const { return open_; }

private:
    void setOpen(bool open);

    Executor& executor_;
    Changed changed_;
    TimerHandle timer_;
    bool open_ = false;
    // What the timer holds weakly: it finds nothing once the guard is gone.
    std::shared_ptr<AnswerGuard*> self_ = std::make_shared<AnswerGuard*>(this);
};

}  // namespace varelo::ui
