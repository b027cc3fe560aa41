#include "varelo/ui/AsioReadableWatch.h"

#include <asio/error.hpp>

namespace varelo {

AsioReadableWatch::AsioReadableWatch(asio::io_context& io, int fd) : descriptor_(io) {
    asio::error_code ignored;
    descriptor_.assign(fd, ignored);
}

// The descriptor is its owner's to close.
AsioReadableWatch::~AsioReadableWatch() {
    cancel();
    if (descriptor_.is_open()) {
        (void)descriptor_.release();
    }
}

ReadableWatchMaker AsioReadableWatch::maker(asio::io_context& io) {
    return [&io](int fd) { return std::make_unique<AsioReadableWatch>(io, fd); };
}

void AsioReadableWatch::wait(std::function<void()> ready) {
    cancel();
    std::weak_ptr<int> current = generation_;
    descriptor_.async_wait(asio::posix::descriptor_base::wait_read,
                           [current, ready = std::move(ready)](const asio::error_code& error) {
                               if (current.expired() || error == asio::error::operation_aborted) {
                                   return;
                               }
                               // Any other error: the read says what it is.
                               ready();
                           });
}

void AsioReadableWatch::cancel() {
    generation_ = std::make_shared<int>(0);
    if (descriptor_.is_open()) {
        asio::error_code ignored;
        descriptor_.cancel(ignored);
    }
}

}  // namespace varelo
