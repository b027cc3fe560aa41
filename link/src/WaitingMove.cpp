#include "WaitingMove.h"

namespace varelo {

bool WaitingMove::replace(ClientMessage::PointerMove move) {
    std::lock_guard lock(mutex_);
    if (taken_) {
        return false;
    }
    move_ = move;
    return true;
}

ClientMessage::PointerMove WaitingMove::take() {
    std::lock_guard lock(mutex_);
    taken_ = true;
    return move_;
}

}  // namespace varelo
