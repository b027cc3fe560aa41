#pragma once

// A program a test runs with pipes for its standard output and error, which
// are collected as they come, and a standard input the test writes to (a
// pipe, or a terminal the caller opened). The child is killed, if still
// running, when this goes.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace varelo::test {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs argv[0] with the environment. Its input is a new pipe, or, with
    // a terminal name, that terminal as the controlling one of a session of
    // the child's own; `terminal` is its other side (the master), which this
    // takes and writes to. False when it could not start.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env);
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& terminalName, int terminal);

    [[nodiscard]] bool started() const { return pid_ > 0; }
    // Its process id while it runs; -1 before and once reaped.
    [[nodiscard]] pid_t pid() const { return pid_; }
    void write(const std::string& text);
    void closeInput();
    void signal(int number);

    // Reads what came within the wait; false once both streams have ended.
    bool pump(std::chrono::milliseconds wait);
    // Reads until standard output holds the text after `from`; false after
    // the limit or once the output ended without it.
    [[nodiscard]] bool waitForOutput(const std::string& text, std::size_t from,
                                     std::chrono::seconds limit);
    // Reads until both streams end and reaps the child (killed after the
    // limit); its exit status, 128 + n after signal n. `killed` tells
    // whether the limit ran out. -1 when there is no child to wait for.
    int wait(std::chrono::seconds limit, bool* killed = nullptr);

    [[nodiscard]] const std::string& out() const { return out_; }
    [[nodiscard]] const std::string& err() const { return err_; }

private:
    bool spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               int childInput, const std::string& terminalName);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    std::string out_;
    std::string err_;
};

}  // namespace varelo::test
