/*
 * Starts the program at VARELO_HOST_BINARY as a child process in a rebuilt environment and lets a
 * test watch it from outside. The constructor forks; afterwards the parent knows the child by its
 * process id and by the two files its output goes to, which are read again in full on each look.
 * The port is found by polling the error file for a known line. Waiting for the end reaps the
 * child and sets pid_ to -1, which turns signalling and the destructor into no-ops.
 */
#include "ui/GuiProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace varelo::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A file that does not exist yet reads as an empty text. This matters because the child creates
// its output files itself, after the fork, so the parent may look before they are there.
std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    // The search goes on one character after the last match began, so overlapping matches count
    // too: "aa" occurs twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

GuiHome::GuiHome() : folder_("varelo-gui") {
    for (const char* folder : {"config", "data", "cache", "runtime"}) {
        std::filesystem::create_directory(folder_ / folder);
        // Access for the owner alone; the XDG rules demand exactly this of the runtime folder.
        std::filesystem::permissions(folder_ / folder, std::filesystem::perms::owner_all);
    }
}

GuiProcess::GuiProcess(const GuiHome& home, const std::string& name)
    : out_(home.path() / (name + ".out")), err_(home.path() / (name + ".err")) {
    // The whole environment is built before the fork. Between fork and execve the child then makes
    // system calls only and allocates nothing, which matters if another thread holds the
    // allocator's lock at the fork.
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string key = text.substr(0, text.find('='));
        // Old values are dropped instead of followed by new ones, since a key that occurs twice
        // leaves it open which one wins. QT_QPA_PLATFORM is not set again below, so a platform
        // chosen for the test itself does not reach the child.
        if (key != "HOME" && !key.starts_with("XDG_") && key != "DBUS_SESSION_BUS_ADDRESS" &&
            key != "VARELO_DEBUG" && key != "QT_QPA_PLATFORM") {
            env.push_back(text);
        }
    }
    const auto& root = home.path();
    env.push_back("HOME=" + root.string());
    env.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
    env.push_back("XDG_DATA_HOME=" + (root / "data").string());
    env.push_back("XDG_CACHE_HOME=" + (root / "cache").string());
    env.push_back("XDG_RUNTIME_DIR=" + (root / "runtime").string());
    // No keyring answers here: secrets go to the private file at once.
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root / "no-bus").string());
    env.push_back("VARELO_DEBUG=ui");
    std::vector<char*> envp;
    // These pointers lead into the strings of env, so env must not change any more before execve.
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(VARELO_HOST_BINARY), nullptr};

    pid_ = ::fork();
    // Only the child enters here. If execve fails it leaves with 127, the shell's code for a
    // command that cannot be run, and wait() returns that. If the fork fails, pid_ is -1 and
    // started() is false.
    if (pid_ == 0) {
        const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int none = ::open("/dev/null", O_RDONLY);
        ::dup2(none, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
}

GuiProcess::~GuiProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void GuiProcess::signal(int number) {
    // The guard matters: kill with -1 would signal every process the user may reach.
    if (pid_ > 0) {
        ::kill(pid_, number);
    }
}

std::string GuiProcess::out() const {
    return contents(out_);
}

std::string GuiProcess::log() const {
    return contents(err_);
}

bool GuiProcess::waitForLog(const std::string& text, int count) {
    const auto limit = Clock::now() + 15s;
    while (occurrences(log(), text) < count) {
        if (Clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::optional<int> GuiProcess::port() {
    const std::string prefix = "listening on port ";
    if (!waitForLog(prefix)) {
        return std::nullopt;
    }
    const std::string text = log();
    // For "listening on port 50123" the pointer lands on the 5, and atoi stops at the first
    // character that is no digit, giving 50123.
    return std::atoi(text.c_str() + text.find(prefix) + prefix.size());
}

int GuiProcess::wait() {
    const auto limit = Clock::now() + 15s;
    int status = 0;
    // With WNOHANG, waitpid returns 0 as long as the child runs. After the limit the child is
    // killed and reaped, so the result is 128 + 9 = 137.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > limit) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string shell(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    // fread returns 0 at the end of the output, which ends the loop. Appending by size keeps null
    // bytes in the output.
    while (const std::size_t size = std::fread(buffer, 1, sizeof buffer, pipe)) {
        output.append(buffer, size);
    }
    ::pclose(pipe);
    return output;
}

}  // namespace varelo::test
