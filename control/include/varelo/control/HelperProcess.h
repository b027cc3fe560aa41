#pragma once

// A helper program of ours, run with a socket on its standard input and a
// pipe on its output: lines written to it, lines read from it, on an
// IoExecutor of the caller's.
// Its standard error is the host's, so what it logs lands in the same place.
// It inherits no other descriptor of the host.
//
// What it writes is outside input: a line longer than the limit ends the
// reading (Ending::lineTooLong) without being kept. The process is killed
// and reaped when this goes, or when kill() is called.

#include <sys/types.h>

#include <asio/local/stream_protocol.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/streambuf.hpp>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "varelo/base/IoExecutor.h"

namespace varelo {

class HelperProcess : public std::enable_shared_from_this<HelperProcess> {
public:
    enum class Ending {
        // Its output ended: it exited, crashed or was killed.
        closed,
        // It wrote a line longer than the limit.
        lineTooLong,
    };

    // Both are called on the IoExecutor's thread; `ended` once, last.
    struct Handlers {
        std::function<void(std::string line)> line;
        std::function<void(Ending ending)> ended;
    };

    // Starts argv[0] (a path) with argv. None when it could not be started.
    [[nodiscard]] static std::shared_ptr<HelperProcess> start(IoExecutor& io,
                                                              const std::vector<std::string>& argv,
                                                              std::size_t lineLimit,
                                                              Handlers handlers);
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Sends a line (a line break is added). Safe from any thread.
    void send(std::string line);
    // Kills the process at once; its output then ends. Safe from any thread.
    void kill();

    [[nodiscard]] pid_t pid() const { return pid_; }

private:
    HelperProcess(IoExecutor& io, pid_t pid, int input, int output, std::size_t lineLimit,
                  Handlers handlers);

    void readLine();
    void writeNext();

    IoExecutor& io_;
    pid_t pid_;
    asio::local::stream_protocol::socket input_;
    asio::posix::stream_descriptor output_;
    asio::streambuf received_;
    Handlers handlers_;
    std::deque<std::string> outgoing_;
    bool writing_ = false;
};

}  // namespace varelo
