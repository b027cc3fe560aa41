#pragma once

// A ReadableWatch on an Asio io_context (the console's MainLoopExecutor).
// A descriptor epoll cannot watch (a regular file, /dev/null) never blocks:
// it is ready at once.

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include "varelo/base/ReadableWatch.h"

namespace varelo {

class AsioReadableWatch final : public ReadableWatch {
public:
    // The io_context must outlive the watch.
    AsioReadableWatch(asio::io_context& io, int fd);
    ~AsioReadableWatch() override;
    AsioReadableWatch(const AsioReadableWatch&) = delete;
    AsioReadableWatch& operator=(const AsioReadableWatch&) = delete;

    [[nodiscard]] static ReadableWatchMaker maker(asio::io_context& io);

    void wait(std::function<void()> ready) override;
    void cancel() override;

private:
    asio::posix::stream_descriptor descriptor_;
    // Lets a wait that ends after cancel() or the watch know it is stale.
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
};

}  // namespace varelo
