#pragma once

// varelo-remote run as a user runs it: a child process with its own home
// and XDG folders, standard input fed by the test, standard output and
// error collected. Waits are bounded, and a child still running at the end
// is killed (by its process id).

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "varelo/testing/ChildProcess.h"
#include "varelo/testing/TemporaryFolder.h"

namespace varelo::test {

struct CliResult {
    int status = -1;  // the exit status; 128 + n after signal n
    std::string out;
    std::string err;
};

// One user of varelo-remote: a home of its own, kept across commands.
class CliUser {
public:
    // With Keyring::none, no Secret Service answers (a bus address that
    // leads nowhere), so secrets go to the private file; with
    // Keyring::inherited, the test's own session bus is used.
    enum class Keyring { none, inherited };

    explicit CliUser(Keyring keyring = Keyring::none);
    CliUser(const CliUser&) = delete;
    CliUser& operator=(const CliUser&) = delete;

    const std::filesystem::path& home() const { return home_.path(); }
    std::filesystem::path configFolder() const { return home_ / "config" / "varelo-remote"; }
    std::filesystem::path secretsFile() const {
        return home_ / "data" / "varelo-remote" / "secrets.json";
    }
    // The child's environment.
    std::vector<std::string> environment() const;

    // Runs one command to its end with this input.
    CliResult run(const std::vector<std::string>& args, const std::string& input = "");

private:
    TemporaryFolder home_;
    Keyring keyring_;
};

class CliProcess {
public:
    // Standard input: a pipe, or a terminal (a pseudo-terminal whose
    // controlling process the child is, so that Ctrl-C raises SIGINT).
    enum class Input { pipe, terminal };

    CliProcess(const CliUser& user, const std::vector<std::string>& args,
               Input input = Input::pipe);
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    void write(const std::string& text);
    void closeInput();
    void signal(int number);
    // The terminal's settings as the child found them, and as they are now.
    const termios& originalTerminal() const { return original_; }
    [[nodiscard]] termios terminalNow() const;

    // Reads until standard output holds the text (at `from` or after);
    // false after 10 s.
    [[nodiscard]] bool waitForOutput(const std::string& text, std::size_t from = 0);
    // Reads until the child closes its output (it ends by itself, its
    // input still open); false after 10 s.
    [[nodiscard]] bool waitForExit();
    const std::string& out() const { return child_.out(); }

    // Closes standard input, reads to the end and reaps the child; a child
    // still running after 20 s is killed.
    CliResult finish();

private:
    ChildProcess child_;
    int terminal_ = -1;  // our own handle on the terminal's child side
    termios original_{};
};

}  // namespace varelo::test
