/*
 * Runs a program with its output and errors captured, for tests that type into it and check what
 * it prints and how it exits. Both forms of start() go through spawn(), with either a pipe or a
 * terminal as the child's input. Nothing is read in the background: text reaches out_ and err_
 * only while pump() runs, which waitForOutput() and wait() call in a loop.
 */
#include "varelo/testing/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>

namespace varelo::test {
namespace {

using Clock = std::chrono::steady_clock;

// Set to -1 after closing, so a second call does nothing instead of closing a descriptor that has
// since reused the number.
void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

// A child not yet waited for is killed and reaped, so none outlives the test.
ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    closeFd(input_);
    closeFd(output_);
    closeFd(errors_);
}

bool ChildProcess::start(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env) {
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) {
        return false;
    }
    input_ = in[1];
    const bool started = spawn(argv, env, in[0], "");
    ::close(in[0]);
    return started;
}

// Takes over the terminal descriptor: it becomes input_, which closeInput() and the destructor
// close. The child opens the terminal by name itself, so it is given no input here.
bool ChildProcess::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& terminalName, int terminal) {
    input_ = terminal;
    return spawn(argv, env, -1, terminalName);
}

bool ChildProcess::spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         int childInput, const std::string& terminalName) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return false;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    // Built before the fork: in a process with several threads, the child may not safely allocate
    // memory between fork and execve.
    std::vector<char*> argp, envp;
    for (const auto& a : argv) {
        argp.push_back(const_cast<char*>(a.c_str()));
    }
    argp.push_back(nullptr);
    for (const auto& e : env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        if (!terminalName.empty()) {
            // A session of its own, with the terminal as its controlling one.
            ::setsid();
            childInput = ::open(terminalName.c_str(), O_RDWR);
        }
        ::dup2(childInput, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        // Nothing else of the test's: a listening socket the child kept
        // would hold the port after the test's server is gone.
        ::close_range(3, ~0U, 0);
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // With the write ends closed above, these reach end of file once no process holds the child's
    // ends any more, which is how pump() learns that a stream is done.
    output_ = out[0];
    errors_ = err[0];
    ::signal(SIGPIPE, SIG_IGN);
    return pid_ > 0;
}

void ChildProcess::write(const std::string& text) {
    std::string_view rest = text;
    while (!rest.empty() && input_ >= 0) {
        // May take only part of the text, hence the loop. spawn() ignores SIGPIPE, so writing to a
        // child that has gone fails here instead of ending the test.
        const ssize_t written = ::write(input_, rest.data(), rest.size());
        if (written <= 0) {
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

void ChildProcess::closeInput() {
    closeFd(input_);
}

void ChildProcess::signal(int number) {
    if (pid_ > 0) {
        ::kill(pid_, number);
    }
}

// Reads at most one chunk from each stream. False means that both streams are closed and nothing
// more can come; a wait that passes without output still returns true.
bool ChildProcess::pump(std::chrono::milliseconds wait) {
    std::vector<pollfd> fds;
    for (const int fd : {output_, errors_}) {
        if (fd >= 0) {
            fds.push_back({fd, POLLIN, 0});
        }
    }
    if (fds.empty()) {
        return false;
    }
    if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) <= 0) {
        return true;
    }
    for (const auto& p : fds) {
        if (p.revents == 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t size = ::read(p.fd, buffer, sizeof buffer);
        if (size > 0) {
            (p.fd == output_ ? out_ : err_).append(buffer, static_cast<std::size_t>(size));
        } else {
            // End of file or a read error: the stream is dropped from later polls, which would
            // otherwise return at once each time.
            closeFd(p.fd == output_ ? output_ : errors_);
        }
    }
    return true;
}

// The search starts at offset from, so a caller can pass over earlier output and wait for the same
// prompt again.
bool ChildProcess::waitForOutput(const std::string& text, std::size_t from,
                                 std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (out_.find(text, from) == std::string::npos) {
        if (Clock::now() > deadline || !pump(std::chrono::milliseconds(50))) {
            // The last pump may have brought the text, so it is looked for once more.
            return out_.find(text, from) != std::string::npos;
        }
    }
    return true;
}

// Returns the exit code, or 128 plus the signal number: a child ended by SIGKILL (9) gives 137.
// The flag killed is only ever set to true, so the caller has to clear it first.
int ChildProcess::wait(std::chrono::seconds limit, bool* killed) {
    if (pid_ <= 0) {
        return -1;  // never started, or reaped already
    }
    const auto deadline = Clock::now() + limit;
    // Keeps reading while it waits, as a child that fills its pipe would block and never exit.
    while (pump(std::chrono::milliseconds(50)) && Clock::now() < deadline) {
    }
    int status = 0;
    // Its output closed as it exited; reaping may take a moment longer.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            if (killed != nullptr) {
                *killed = true;
            }
            break;
        }
        ::poll(nullptr, 0, 5);
    }
    // Makes a second wait() return -1 and keeps the destructor from signalling a reused process
    // id.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace varelo::test
