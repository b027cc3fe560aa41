/*
 * Runs the varelo binary with --headless in a controlled environment, and reads its ports from
 * what it prints. Both constructors go through start(), which brings up the private bus first,
 * when one is wanted, because the bus address is part of the child's environment. If that bus
 * fails, no child is launched. After that, input, signals and output all go through the one child
 * object, and the destructor ends the child before its bus.
 */
#include "app/HostProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

extern char** environ;

namespace varelo::test {
namespace {

// A session bus that answers but activates nothing: no keyring starts on it.
constexpr const char* busConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@PATH@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

// The folder must be made before its path is copied, which holds because ownHome_ is declared
// ahead of home_. It is destroyed after the child, so the home outlasts the process using it.
HostProcess::HostProcess(Display display)
    : ownHome_(std::in_place, "varelo-host"), home_(ownHome_->path()) {
    start(display);
}

// ownHome_ stays empty here, so the folder remains the caller's to remove and can serve a later
// run.
HostProcess::HostProcess(Display display, const std::filesystem::path& home, Discovery discovery,
                         SessionBus bus)
    : home_(home) {
    start(display, discovery, bus);
}

void HostProcess::start(Display display, Discovery discovery, SessionBus bus) {
    if (bus == SessionBus::own && !startBus()) {
        return;
    }
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        // Variables set again below are dropped first, so that the child never gets two entries of
        // one name with the test's own value winning. The rest are dropped for good, according to
        // what the arguments take away.
        const bool replaced =
            name == "HOME" || name.starts_with("XDG_") ||
            (bus == SessionBus::own && name == "DBUS_SESSION_BUS_ADDRESS") ||
            name == "VARELO_DEBUG" || name == "JOURNAL_STREAM" ||
            (display != Display::wayland && name == "WAYLAND_DISPLAY") ||
            (discovery == Discovery::none && name == "DBUS_SYSTEM_BUS_ADDRESS") ||
            (display == Display::none && (name == "DISPLAY" || name == "XAUTHORITY"));
        if (!replaced) {
            env.push_back(text);
        }
    }
    env.push_back("HOME=" + home_.string());
    env.push_back("XDG_CONFIG_HOME=" + (home_ / "config").string());
    env.push_back("XDG_DATA_HOME=" + (home_ / "data").string());
    env.push_back("XDG_CACHE_HOME=" + (home_ / "cache").string());
    if (bus == SessionBus::own) {
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
    }
    if (discovery == Discovery::none) {
        // Leaving the variable out would not do, as D-Bus then falls back to the system's usual
        // socket.
        env.push_back("DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (home_ / "no-system-bus").string());
    }

    child_.start({VARELO_HOST_BINARY, "--headless"}, env);
}

// Writes a configuration into the home, starts dbus-daemon with it and keeps the address and
// process id it prints. True only when both were read.
bool HostProcess::startBus() {
    const auto config = home_ / "bus.conf";
    // A home used before may still hold the earlier bus's socket; remove() does not mind if there
    // is none.
    std::filesystem::remove(home_ / "bus");
    std::string text = busConfig;
    text.replace(text.find("@PATH@"), 6, (home_ / "bus").string());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // daemon reads it.
    std::ofstream(config) << text;
    // With --fork the started command ends while the bus runs on, so pclose() below returns, and
    // the bus's id has to come from its own output: address on the first line, id on the second.
    const std::string command = "dbus-daemon --config-file=" + config.string() +
                                " --fork --print-address=1 --print-pid=1 --nopidfile";
    FILE* daemon = ::popen(command.c_str(), "r");
    if (daemon == nullptr) {
        return false;
    }
    char line[512];
    if (std::fgets(line, sizeof line, daemon) != nullptr) {
        busAddress_ = line;
        busAddress_.erase(busAddress_.find_last_not_of('\n') + 1);
    }
    if (std::fgets(line, sizeof line, daemon) != nullptr) {
        // Text that is no number gives 0, which the check at the end refuses.
        busPid_ = static_cast<pid_t>(std::atoi(line));
    }
    ::pclose(daemon);
    return !busAddress_.empty() && busPid_ > 0;
}

HostProcess::~HostProcess() {
    child_.signal(SIGKILL);
    child_.wait(std::chrono::seconds(20));
    // The id starts at -1, and kill() with -1 would signal every process the user may signal.
    if (busPid_ > 0) {
        ::kill(busPid_, SIGTERM);
    }
}

void HostProcess::write(const std::string& text) {
    child_.write(text);
}

void HostProcess::signal(int number) {
    child_.signal(number);
}

bool HostProcess::waitForOutput(const std::string& text, std::size_t from) {
    return child_.waitForOutput(text, from, std::chrono::seconds(15));
}

// Waits for the line's end too, or a number read halfway, say 51 of 51234, would pass for the
// port. Each of the two waits has its own limit.
std::optional<std::uint16_t> HostProcess::port() {
    const std::string prefix = "advertising on port ";
    const std::string& out = child_.out();
    if (!waitForOutput(prefix) || !waitForOutput("\n", out.find(prefix))) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(std::stoi(out.substr(out.find(prefix) + prefix.size())));
}

// Looks in standard error, pumping in short slices so that the 15 s limit is checked between them.
// Gives nothing when the time is up or pump() reports false.
std::optional<std::uint16_t> HostProcess::listeningPort() {
    const std::string prefix = "listening on port ";
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < limit) {
        if (!child_.pump(std::chrono::milliseconds(100))) {
            break;
        }
        const std::string& err = child_.err();
        const auto at = err.find(prefix);
        if (at != std::string::npos && err.find('\n', at) != std::string::npos) {
            return static_cast<std::uint16_t>(std::stoi(err.substr(at + prefix.size())));
        }
    }
    return std::nullopt;
}

int HostProcess::wait() {
    return child_.wait(std::chrono::seconds(20));
}

}  // namespace varelo::test
