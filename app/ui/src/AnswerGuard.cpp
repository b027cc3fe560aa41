#include "varelo/ui/AnswerGuard.h"

#include <utility>

namespace varelo::ui {

AnswerGuard::AnswerGuard(Executor& executor, Changed changed)
    : executor_(executor), changed_(std::move(changed)) {}

AnswerGuard::~AnswerGuard() {
    timer_.cancel();
}

void AnswerGuard::arm() {
    timer_.cancel();
    setOpen(false);
    timer_ = executor_.postAfter(moment, [weak = std::weak_ptr<AnswerGuard*>(self_)] {
        if (const auto self = weak.lock()) {
            (*self)->setOpen(true);
        }
    });
}

void AnswerGuard::setOpen(bool open) {
    open_ = open;
    if (changed_) {
        changed_(open);
    }
}

}  // namespace varelo::ui
