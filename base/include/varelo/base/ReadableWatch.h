#pragma once

// Says when a descriptor has something to read, or has come to its end, on
// the main loop of whichever front end runs: Asio's (AsioReadableWatch) or
// Qt's (QtReadableWatch). The descriptor stays its owner's.

#include <functional>
#include <memory>

namespace varelo {

class ReadableWatch {
public:
    virtual ~ReadableWatch() = default;

    // Calls `ready` once, on the main loop, the next time a read would not
    // block. Replaces a wait still open.
    virtual void wait(std::function<void()> ready) = 0;
    // The open wait, if any, reports nothing.
    virtual void cancel() = 0;
};

// Makes the watch for a descriptor that outlives it.
using ReadableWatchMaker = std::function<std::unique_ptr<ReadableWatch>(int fd)>;

}  // namespace varelo
