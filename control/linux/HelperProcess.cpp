/*
 * Runs a child program and exchanges lines of text with it over its standard input and output.
 * start() spawns the child and posts the first read; readLine() then renews itself after each line
 * until an error ends the chain with a call to handlers_.ended. send() queues lines, which
 * writeNext() writes one after another. Pending reads and writes hold a shared reference, so the
 * object, whose destructor kills and reaps the child, outlives them.
 */
#include "varelo/control/HelperProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/read_until.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <istream>

extern char** environ;

namespace varelo {

namespace {

void closeBoth(int (&fds)[2]) {
    for (int& fd : fds) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

}  // namespace

std::shared_ptr<HelperProcess> HelperProcess::start(IoExecutor& io,
                                                    const std::vector<std::string>& argv,
                                                    std::size_t lineLimit, Handlers handlers) {
    if (argv.empty()) {
        return nullptr;
    }
    int toChild[2] = {-1, -1};
    int fromChild[2] = {-1, -1};
    // Its input is a socket, not a pipe: a write to a helper that died then
    // fails with EPIPE instead of raising SIGPIPE in the host (sends on a
    // socket carry MSG_NOSIGNAL), whatever the host does with that signal.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toChild) != 0) {
        return nullptr;
    }
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        closeBoth(toChild);
        return nullptr;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        // The pointers borrow the strings in argv, which stay alive until posix_spawn has
        // returned.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not inherit close-on-exec, so the child keeps these two while the
    // original descriptors close.
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    // Descriptors a library opened without close-on-exec stay ours.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // A signal mask or ignored signals of ours (SIGPIPE) are not the helper's.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // args[0] is taken as a path, without a PATH search. Failure comes back as the return value,
    // not in errno.
    const int failed = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (failed != 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        return nullptr;
    }
    std::shared_ptr<HelperProcess> process(
        new HelperProcess(io, pid, toChild[1], fromChild[0], lineLimit, std::move(handlers)));
    // readLine() calls shared_from_this(), which works only once a shared_ptr owns the object, so
    // the constructor cannot start the read.
    io.post([process] { process->readLine(); });
    return process;
}

// The buffer has one byte more than lineLimit for the line break: with a limit of 80, an
// 80-character line and its '\n' just fit in 81 bytes.
HelperProcess::HelperProcess(IoExecutor& io, pid_t pid, int input, int output,
                             std::size_t lineLimit, Handlers handlers)
    : io_(io),
      pid_(pid),
      input_(io.context(), asio::local::stream_protocol(), input),
      output_(io.context(), output),
      received_(lineLimit + 1),
      handlers_(std::move(handlers)) {}

// Killing first keeps the wait from lasting as long as the helper cares to run. The wait is
// repeated when a signal interrupts it, so the child is reaped and leaves no zombie.
HelperProcess::~HelperProcess() {
    kill();
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

void HelperProcess::kill() {
    ::kill(pid_, SIGKILL);
}

void HelperProcess::send(std::string line) {
    line += '\n';
    io_.post([self = shared_from_this(), line = std::move(line)]() mutable {
        self->outgoing_.push_back(std::move(line));
        // A write in progress picks up the new line when it completes; starting a second one could
        // mix the bytes of two lines.
        if (!self->writing_) {
            self->writeNext();
        }
    });
}

void HelperProcess::writeNext() {
    if (outgoing_.empty()) {
        writing_ = false;
        return;
    }
    writing_ = true;
    // The buffer only points at the front string, so that string stays queued until the write has
    // completed.
    asio::async_write(input_, asio::buffer(outgoing_.front()),
                      [self = shared_from_this()](const asio::error_code& error, std::size_t) {
                          self->outgoing_.pop_front();
                          if (error) {
                              // It stopped reading; its output's end says the rest.
                              self->outgoing_.clear();
                              self->writing_ = false;
                              return;
                          }
                          self->writeNext();
                      });
}

void HelperProcess::readLine() {
    asio::async_read_until(
        output_, received_, '\n',
        [self = shared_from_this()](const asio::error_code& error, std::size_t length) {
            if (error) {
                // A full buffer without a line break is a line too long.
                const bool tooLong = error == asio::error::not_found;
                if (tooLong) {
                    self->kill();
                }
                // An unfinished last line, without its line break, is not delivered. No further
                // read is started after this.
                self->handlers_.ended(tooLong ? Ending::lineTooLong : Ending::closed);
                return;
            }
            // length includes the line break: for "ok\n" it is 3, the line gets 2 characters and 3
            // bytes are consumed. Bytes already received beyond them stay for the next read.
            std::string line(asio::buffers_begin(self->received_.data()),
                             asio::buffers_begin(self->received_.data()) +
                                 static_cast<std::ptrdiff_t>(length - 1));
            self->received_.consume(length);
            self->handlers_.line(std::move(line));
            self->readLine();
        });
}

}  // namespace varelo
