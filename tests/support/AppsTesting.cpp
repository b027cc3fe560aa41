/*
 * Starts real programs and talks to them, so that tests can run against a live office.
 * StartedProgram spawns a process, optionally with pipes for lines in and out, and ends it.
 * Impress runs two of them on one port: the office itself and a helper that takes a command per
 * line and answers with a line. Its questions and waits all go through that one helper, so each
 * answer has to be read before the next command is sent.
 */
#include "varelo/testing/AppsTesting.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

extern char** environ;

namespace varelo::test {

std::string envFolder() {
    return VARELO_TEST_DATA "/../env";
}

// A program that can't be spawned leaves pid_ at -1, which waitForExit() and stop() take as
// nothing to do.
StartedProgram::StartedProgram(const std::vector<std::string>& argv, Pipes pipes) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        // Only pointers into argv, which outlives the spawn; posix_spawn wants them non-const.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (pipes == Pipes::stdio) {
        // Close-on-exec keeps these descriptors out of the child; the copies made by adddup2 below
        // do not carry the flag. A child that inherited the write end of its own input would never
        // see that input end.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return;
        }
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    }
    // No search through PATH: argv[0] has to be a path.
    if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends are closed here, so that reading from it ends once the child has gone.
    if (pipes == Pipes::stdio) {
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }
}

StartedProgram::~StartedProgram() {
    stop();
    if (toChild_ >= 0) {
        ::close(toChild_);
    }
    if (fromChild_ >= 0) {
        ::close(fromChild_);
    }
}

// True also when there is no child, or it was reaped before. The state is checked at least once,
// even with a limit of zero, then every 20 ms.
bool StartedProgram::waitForExit(std::chrono::milliseconds limit) {
    if (pid_ <= 0) {
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Once reaped, the number may go to another process, so it is forgotten and stop()
            // can't signal a stranger.
            pid_ = -1;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// Asks with SIGTERM first; only a program still there after the grace period is killed, with up to
// 5 s more to reap it.
void StartedProgram::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    if (!waitForExit(grace)) {
        ::kill(pid_, SIGKILL);
        waitForExit(std::chrono::seconds(5));
    }
}

void StartedProgram::writeLine(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const auto written = ::write(toChild_, text.data(), text.size());
}

// Returns one line without its newline and keeps the rest for the next call: after reading
// "ok\npla" it returns "ok" and leaves "pla" in buffered_. Gives nothing when the limit passes or
// the child closes its output.
std::optional<std::string> StartedProgram::readLine(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (const auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd fd{fromChild_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the deadline decides.
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char chunk[512];
        const ssize_t got = ::read(fromChild_, chunk, sizeof chunk);
        if (got <= 0) {
            return std::nullopt;
        }
        buffered_.append(chunk, static_cast<std::size_t>(got));
    }
}

// Binds to port 0 on loopback, which makes the kernel pick an unused port, and reads the choice
// back with getsockname. Returns 0 if either step fails.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

Impress::Impress() : Impress(VARELO_TEST_DATA "/deck.fodp", "") {}

// The office and the helper get the same port number, by which the helper finds this office. An
// empty pipe name leaves out the --pipe option.
Impress::Impress(const std::string& document, const std::string& pipe)
    : port_(freePort()),
      office_(pipe.empty() ? std::vector<std::string>{envFolder() + "/impress",
                                                      std::to_string(port_), document}
                           : std::vector<std::string>{envFolder() + "/impress", "--pipe", pipe,
                                                      std::to_string(port_), document}),
      uno_({envFolder() + "/impress-uno", std::to_string(port_)}, StartedProgram::Pipes::stdio) {
    // A first start creates the profile and starts again: 5 to 8 seconds.
    // Then a show over UNO, until one works: the first seconds after
    // loading, shows take no keys.
    ready_ = office_.started() && uno_.started() &&
             ask("connect 60", std::chrono::seconds(65)) == "ok" &&
             ask("warm-up 30", std::chrono::seconds(40)) == "ok";
}

Impress::~Impress() {
    if (ready_) {
        // Closed in order, over UNO; by process id if that does not do.
        ask("quit", std::chrono::seconds(5));
        office_.waitForExit(std::chrono::seconds(10));
    }
    // Does nothing if the office exited above, as waitForExit() has then cleared its process id.
    // If it is still running, or never became ready, it is ended by signal.
    office_.stop();
    uno_.stop();
}

// Questions and answers are matched by order alone. The answer is kept in lastAnswer_, which
// showStarted() looks at after a failed wait; silence becomes "(no answer)".
std::string Impress::ask(const std::string& command, std::chrono::milliseconds limit) {
    uno_.writeLine(command);
    lastAnswer_ = uno_.readLine(limit).value_or("(no answer)");
    return lastAnswer_;
}

std::string Impress::state() {
    return ask("state", std::chrono::seconds(5));
}

bool Impress::showStarted() {
    if (waitFor("playing 0 5", std::chrono::seconds(3))) {
        return true;
    }
    // Only a show reported as still starting is started again; any other answer counts as a
    // failure.
    return lastAnswer_.find("(still starting)") != std::string::npos &&
           ask("restart 30", std::chrono::seconds(40)) == "ok";
}

bool Impress::startShow() {
    return ask("restart 30", std::chrono::seconds(40)) == "ok";
}

bool Impress::waitFor(const std::string& wanted, std::chrono::seconds limit) {
    return timeOf(wanted, limit).has_value();
}

std::optional<std::chrono::nanoseconds> Impress::timeOf(const std::string& wanted,
                                                        std::chrono::seconds limit) {
    startWaiting(wanted, limit);
    // Reads for 5 s longer than the limit sent to the helper, so that its own report of a timeout
    // still arrives and is not left for the next question.
    return finishWaiting(limit + std::chrono::seconds(5));
}

// Sends the wait without reading the answer, so the test can act in the meantime. finishWaiting()
// has to follow before any other question, or that one would get this answer.
void Impress::startWaiting(const std::string& wanted, std::chrono::seconds limit) {
    uno_.writeLine("wait " + wanted + " " + std::to_string(limit.count()));
}

std::optional<std::chrono::nanoseconds> Impress::finishWaiting(std::chrono::seconds limit) {
    lastAnswer_ = uno_.readLine(limit).value_or("(no answer)");
    if (lastAnswer_.rfind("ok ", 0) != 0) {
        return std::nullopt;
    }
    // The number after "ok " is the time in nanoseconds: "ok 1500" gives 1500 ns.
    return std::chrono::nanoseconds(std::stoll(lastAnswer_.substr(3)));
}

// Runs gdbus through the shell and returns its printed form, a tuple holding a variant such as
// (<true>,), not the bare value. The arguments stand in single quotes, so none may contain one.
std::optional<std::string> dbusProperty(const std::string& destination, const std::string& path,
                                        const std::string& interface, const std::string& property) {
    const std::string command = "gdbus call --session --dest '" + destination +
                                "' --object-path '" + path +
                                "' --method org.freedesktop.DBus.Properties.Get '" + interface +
                                "' '" + property + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string output;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) {
        output += chunk;
    }
    // pclose comes first so that the process is reaped even when there was no output. A failed
    // call and an empty answer both give nothing.
    if (::pclose(pipe) != 0 || output.empty()) {
        return std::nullopt;
    }
    while (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    return output;
}

}  // namespace varelo::test
