#pragma once

// The answers to the console's questions, read from standard input on the
// main loop (Asio's or Qt's, through a ReadableWatch) without blocking it,
// so that the server's reports (a phone that leaves while it is being asked
// about) go on being handled. A terminal, a
// pipe, a file or /dev/null all work; the end of input answers none.
//
// Input is read only while a question is open, and what was typed or piped
// before the question is thrown away: an answer given ahead of time must
// not approve a phone nobody has seen yet. A terminal is not read in
// between, so a host in the background is not stopped for reading it.
//
// The descriptor's blocking mode, which the reading changes and which the
// shell shares, is put back after each read and when the reader goes.

#include <unistd.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "varelo/base/Executor.h"
#include "varelo/base/ReadableWatch.h"

namespace varelo {

class ConsoleInput final : public std::enable_shared_from_this<ConsoleInput> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // One line without its line ending; none at the end of input.
    using Answer = std::function<void(std::optional<std::string> line)>;

    // Answers are given on `main`, which must outlive the input.
    [[nodiscard]] static std::shared_ptr<ConsoleInput> create(Executor& main,
                                                              const ReadableWatchMaker& watch,
                                                              int fd = STDIN_FILENO);
    ConsoleInput(Passkey, Executor& main, const ReadableWatchMaker& watch, int fd);
    ~ConsoleInput();
    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;

    // Reads the next line typed from now on. Replaces a question still open.
    void ask(Answer answer);
    // The question is over without an answer: nothing more is reported.
    void cancel();

    // Whether the input is a terminal, which shows what is typed.
    [[nodiscard]] bool terminal() const { return terminal_; }

private:
    void discardTypedAhead();
    void readSome();
    void readAvailable();
    void deliver(std::optional<std::string> line);

    Executor& main_;
    int fd_ = -1;
    std::unique_ptr<ReadableWatch> watch_;
    int originalFlags_ = -1;
    bool terminal_ = false;
    bool ended_ = false;
    bool reading_ = false;
    std::string partial_;
    std::array<char, 1024> buffer_{};
    Answer answer_;
};

}  // namespace varelo
