#include "varelo/ui/ConsoleInput.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace varelo {

std::shared_ptr<ConsoleInput> ConsoleInput::create(Executor& main, const ReadableWatchMaker& watch,
                                                   int fd) {
    return std::make_shared<ConsoleInput>(Passkey{}, main, watch, fd);
}

// A copy of the descriptor, so that closing ours leaves standard input open.
ConsoleInput::ConsoleInput(Passkey, Executor& main, const ReadableWatchMaker& watch, int fd)
    : main_(main) {
    fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (fd_ < 0) {
        ended_ = true;  // no standard input at all
        return;
    }
    terminal_ = ::isatty(fd_) == 1;
    originalFlags_ = ::fcntl(fd_, F_GETFL);
    watch_ = watch(fd_);
}

ConsoleInput::~ConsoleInput() {
    watch_.reset();
    if (fd_ >= 0) {
        if (originalFlags_ >= 0) {
            ::fcntl(fd_, F_SETFL, originalFlags_);
        }
        ::close(fd_);
    }
}

void ConsoleInput::ask(Answer answer) {
    answer_ = std::move(answer);
    partial_.clear();
    if (ended_) {
        main_.post([weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->deliver(std::nullopt);
            }
        });
        return;
    }
    discardTypedAhead();
    if (!reading_) {
        readSome();
    }
}

void ConsoleInput::cancel() {
    answer_ = nullptr;
    partial_.clear();
    reading_ = false;
    if (watch_) {
        watch_->cancel();
    }
}

void ConsoleInput::discardTypedAhead() {
    const int fd = fd_;
    if (terminal_) {
        ::tcflush(fd, TCIFLUSH);
        return;
    }
    // What a pipe already holds was written before anyone was asked.
    int pending = 0;
    while (::ioctl(fd, FIONREAD, &pending) == 0 && pending > 0) {
        const auto size = std::min<std::size_t>(static_cast<std::size_t>(pending), buffer_.size());
        if (::read(fd, buffer_.data(), size) <= 0) {
            return;
        }
    }
}

void ConsoleInput::readSome() {
    reading_ = true;
    watch_->wait([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->reading_ = false;
            self->readAvailable();
        }
    });
}

// Without blocking: the descriptor's mode, which the shell shares, is
// changed only for the read.
void ConsoleInput::readAvailable() {
    if (!answer_) {
        return;  // nobody is asked: what came is not an answer
    }
    const bool blocking = originalFlags_ >= 0 && (originalFlags_ & O_NONBLOCK) == 0;
    if (blocking) {
        ::fcntl(fd_, F_SETFL, originalFlags_ | O_NONBLOCK);
    }
    const ssize_t size = ::read(fd_, buffer_.data(), buffer_.size());
    const int error = errno;
    if (blocking) {
        ::fcntl(fd_, F_SETFL, originalFlags_);
    }
    if (size < 0 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)) {
        readSome();  // someone else read it first
        return;
    }
    if (size <= 0) {
        ended_ = true;
        deliver(partial_.empty() ? std::nullopt : std::optional(std::exchange(partial_, {})));
        return;
    }
    partial_.append(buffer_.data(), static_cast<std::size_t>(size));
    const auto end = partial_.find('\n');
    if (end == std::string::npos) {
        readSome();
        return;
    }
    std::string line = partial_.substr(0, end);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    partial_.clear();
    deliver(std::move(line));
}

void ConsoleInput::deliver(std::optional<std::string> line) {
    if (auto answer = std::exchange(answer_, nullptr)) {
        answer(std::move(line));
    }
}

}  // namespace varelo
