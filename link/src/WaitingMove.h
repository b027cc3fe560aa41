#pragma once

// The one pointer move of a phone that waits for the main thread. A phone
// may send moves far faster than the main thread handles them (a finger
// sweeping, or a peer that floods); while a move's report has not run yet,
// a newer move replaces its point instead of queueing a report of its own.
// So at most one move per phone waits, and the main thread gets the latest.
//
// The queue replaces; the report, on the main thread, takes. Once taken, the
// point is the report's, and the queue starts a new waiting move.

#include <mutex>

#include "varelo/protocol/ClientMessage.h"

namespace varelo {

class WaitingMove {
public:
    explicit WaitingMove(ClientMessage::PointerMove move) : move_(move) {}
    WaitingMove(const WaitingMove&) = delete;
    WaitingMove& operator=(const WaitingMove&) = delete;

    // The queue: the newer point, while the report has not taken the move;
    // false once it has.
    [[nodiscard]] bool replace(ClientMessage::PointerMove move);
    // The main thread: the latest point. Later replacements fail.
    [[nodiscard]] ClientMessage::PointerMove take();

private:
    std::mutex mutex_;
    ClientMessage::PointerMove move_;
    bool taken_ = false;
};

}  // namespace varelo
