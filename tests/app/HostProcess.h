#pragma once

// The varelo program run as a person runs it on a machine without a
// desktop: a child process with a home, settings, data and session bus of
// its own (a bus that offers no keyring, so secrets go to the private file),
// standard input fed by the test and standard output read by it. Waits are
// bounded; a child still running at the end is killed by its process id,
// and so is the bus.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "varelo/testing/ChildProcess.h"
#include "varelo/testing/TemporaryFolder.h"

namespace varelo::test {

class HostProcess {
public:
    // Display::none takes DISPLAY and XAUTHORITY away, as on a console;
    // Display::wayland keeps the compositor of WAYLAND_DISPLAY, which the
    // others take away.
    enum class Display { inherited, none, wayland };
    // Discovery::none points the system bus, and so Avahi, at nothing: the
    // host cannot advertise itself, as on a network that blocks DNS-SD.
    enum class Discovery { available, none };
    // SessionBus::inherited keeps the test's session bus (and what answers
    // on it, a desktop portal say) in place of a bus of the host's own.
    enum class SessionBus { own, inherited };

    explicit HostProcess(Display display);
    // With the home of an earlier run (its settings and secrets), which the
    // test keeps; the bus is new.
    HostProcess(Display display, const std::filesystem::path& home,
                Discovery discovery = Discovery::available, SessionBus bus = SessionBus::own);
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    [[nodiscard]] bool started() const { return child_.started(); }
    [[nodiscard]] pid_t pid() const { return child_.pid(); }
    void write(const std::string& text);
    void signal(int number);

    // Reads until standard output holds the text after `from`; false after 15 s.
    [[nodiscard]] bool waitForOutput(const std::string& text, std::size_t from = 0);
    // The port of the "advertising on port N" line, once it shows.
    [[nodiscard]] std::optional<std::uint16_t> port();
    // The port of the log's "listening on port N", advertised or not.
    [[nodiscard]] std::optional<std::uint16_t> listeningPort();
    const std::string& out() const { return child_.out(); }
    const std::string& err() const { return child_.err(); }

    // Waits for the child to end by itself (20 s at most, then it is
    // killed); its exit status, 128 + n after signal n.
    int wait();

private:
    void start(Display display, Discovery discovery = Discovery::available,
               SessionBus bus = SessionBus::own);
    bool startBus();

    std::optional<TemporaryFolder> ownHome_;
    std::filesystem::path home_;
    pid_t busPid_ = -1;
    std::string busAddress_;
    ChildProcess child_;
};

}  // namespace varelo::test
