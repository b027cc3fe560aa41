#include "remote/CliProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace varelo::test {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

CliUser::CliUser(Keyring keyring) : home_("varelo-cli"), keyring_(keyring) {}

std::vector<std::string> CliUser::environment() const {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        const bool ours = name == "HOME" || name.starts_with("XDG_") || name == "VARELO_DEBUG" ||
                          (keyring_ == Keyring::none && name == "DBUS_SESSION_BUS_ADDRESS");
        if (!ours) {
            env.push_back(text);
        }
    }
    env.push_back("HOME=" + home_.path().string());
    env.push_back("XDG_CONFIG_HOME=" + (home_ / "config").string());
    env.push_back("XDG_DATA_HOME=" + (home_ / "data").string());
    if (keyring_ == Keyring::none) {
        env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home_ / "no-bus").string());
    }
    // Outside a with-avahi run, DNS-SD must not find real hosts nearby.
    if (std::getenv("VARELO_AVAHI_NETNS") == nullptr) {
        std::erase_if(env, [](const std::string& e) { return e.starts_with("DBUS_SYSTEM_BUS_"); });
        env.push_back("DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (home_ / "no-system-bus").string());
    }
    return env;
}

CliResult CliUser::run(const std::vector<std::string>& args, const std::string& input) {
    CliProcess process(*this, args);
    if (!input.empty()) {
        process.write(input);
    }
    return process.finish();
}

CliProcess::CliProcess(const CliUser& user, const std::vector<std::string>& args, Input input) {
    std::vector<std::string> argv{VARELO_REMOTE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    if (input == Input::pipe) {
        child_.start(argv, user.environment());
        return;
    }
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        if (master >= 0) {
            ::close(master);
        }
        return;
    }
    const std::string terminalName = ::ptsname(master);
    terminal_ = ::open(terminalName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::tcgetattr(terminal_, &original_);
    child_.start(argv, user.environment(), terminalName, master);
}

CliProcess::~CliProcess() {
    if (terminal_ >= 0) {
        ::close(terminal_);
    }
}

termios CliProcess::terminalNow() const {
    termios now{};
    ::tcgetattr(terminal_, &now);
    return now;
}

void CliProcess::write(const std::string& text) {
    child_.write(text);
}

void CliProcess::closeInput() {
    child_.closeInput();
}

void CliProcess::signal(int number) {
    child_.signal(number);
}

bool CliProcess::waitForOutput(const std::string& text, std::size_t from) {
    return child_.waitForOutput(text, from, std::chrono::seconds(10));
}

bool CliProcess::waitForExit() {
    const auto limit = Clock::now() + std::chrono::seconds(10);
    while (child_.pump(std::chrono::milliseconds(50))) {
        if (Clock::now() > limit) {
            return false;
        }
    }
    return true;
}

CliResult CliProcess::finish() {
    child_.closeInput();
    CliResult result;
    bool killed = false;
    result.status = child_.wait(std::chrono::seconds(20), &killed);
    if (killed) {
        result.err = "(killed: still running after 20 s)\n";
    }
    result.out = child_.out();
    result.err += child_.err();
    return result;
}

}  // namespace varelo::test
