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

HostProcess::HostProcess(Display display)
    : ownHome_(std::in_place, "varelo-host"), home_(ownHome_->path()) {
    start(display);
}

HostProcess::HostProcess(Display display, const std::filesystem::path& home) : home_(home) {
    start(display);
}

void HostProcess::start(Display display) {
    if (!startBus()) {
        return;
    }
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        const bool replaced =
            name == "HOME" || name.starts_with("XDG_") || name == "DBUS_SESSION_BUS_ADDRESS" ||
            name == "VARELO_DEBUG" || name == "WAYLAND_DISPLAY" || name == "JOURNAL_STREAM" ||
            (display == Display::none && (name == "DISPLAY" || name == "XAUTHORITY"));
        if (!replaced) {
            env.push_back(text);
        }
    }
    env.push_back("HOME=" + home_.string());
    env.push_back("XDG_CONFIG_HOME=" + (home_ / "config").string());
    env.push_back("XDG_DATA_HOME=" + (home_ / "data").string());
    env.push_back("XDG_CACHE_HOME=" + (home_ / "cache").string());
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);

    child_.start({VARELO_HOST_BINARY, "--headless"}, env);
}

bool HostProcess::startBus() {
    const auto config = home_ / "bus.conf";
    std::filesystem::remove(home_ / "bus");
    std::string text = busConfig;
    text.replace(text.find("@PATH@"), 6, (home_ / "bus").string());
    std::ofstream(config) << text;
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
        busPid_ = static_cast<pid_t>(std::atoi(line));
    }
    ::pclose(daemon);
    return !busAddress_.empty() && busPid_ > 0;
}

HostProcess::~HostProcess() {
    child_.signal(SIGKILL);
    child_.wait(std::chrono::seconds(20));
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

std::optional<std::uint16_t> HostProcess::port() {
    const std::string prefix = "advertising on port ";
    const std::string& out = child_.out();
    if (!waitForOutput(prefix) || !waitForOutput("\n", out.find(prefix))) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(std::stoi(out.substr(out.find(prefix) + prefix.size())));
}

int HostProcess::wait() {
    return child_.wait(std::chrono::seconds(20));
}

}  // namespace varelo::test
