#pragma once

// What the tests against real presentation programs share: programs started
// and stopped by process id, a free TCP port, LibreOffice Impress with a
// UNO helper that reads its slideshow, and D-Bus properties read with gdbus.
// They run on the desktop of tests/env/with-x11.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace varelo::test {

// The folder of the test helpers (tests/env).
std::string envFolder();

// A program started by the test. Stopped by its process id: SIGTERM, then
// SIGKILL once the grace time has passed; the destructor stops it.
class StartedProgram {
public:
    enum class Pipes { none, stdio };

    StartedProgram(const std::vector<std::string>& argv, Pipes pipes = Pipes::none);
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    [[nodiscard]] bool started() const { return pid_ > 0; }
    [[nodiscard]] pid_t pid() const { return pid_; }
    // Whether it ended, within the limit.
    bool waitForExit(std::chrono::milliseconds limit);
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

    // With Pipes::stdio: writes a line, and reads the next line it writes,
    // none after the limit or at its end.
    void writeLine(const std::string& line);
    [[nodiscard]] std::optional<std::string> readLine(std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string buffered_;
};

// A TCP port on 127.0.0.1 nobody listened on a moment ago.
int freePort();

// LibreOffice Impress showing a copy of the five-slide tests/data/deck.fodp,
// or of another five-slide document, and the UNO helper that reads its
// slideshow (tests/env/impress-uno).
class Impress {
public:
    Impress();
    // With its profile's UNO pipe `pipe` on, as a user's profile has it for
    // Varelo (tests/env/impress --pipe).
    Impress(const std::string& document, const std::string& pipe);
    ~Impress();

    // LibreOffice answers over UNO, has the presentation loaded, and has
    // shown that a show started now takes keys.
    [[nodiscard]] bool ready() const { return ready_; }
    // Whether a show just started by a key plays its first slide and takes
    // keys. LibreOffice sometimes starts a show that never starts its first
    // slide and drops every key (soon after loading, or as another show
    // closes); such a show, once seen playing, is started again over UNO.
    bool showStarted();
    // Starts a show over UNO and leaves it playing, once one plays its first
    // slide and takes keys.
    bool startShow();
    // "playing INDEX COUNT" (INDEX from 0) or "stopped COUNT".
    [[nodiscard]] std::string state();
    // Whether the state became `wanted` within the limit.
    bool waitFor(const std::string& wanted, std::chrono::seconds limit = std::chrono::seconds(5));
    // The CLOCK_MONOTONIC time at which the state was first seen `wanted`;
    // none after the limit.
    std::optional<std::chrono::nanoseconds> timeOf(const std::string& wanted,
                                                   std::chrono::seconds limit);
    // timeOf() in two halves, so that the reader polls before the test acts.
    void startWaiting(const std::string& wanted, std::chrono::seconds limit);
    std::optional<std::chrono::nanoseconds> finishWaiting(std::chrono::seconds limit);
    [[nodiscard]] const std::string& lastAnswer() const { return lastAnswer_; }

private:
    std::string ask(const std::string& command, std::chrono::milliseconds limit);

    int port_;
    StartedProgram office_;
    StartedProgram uno_;
    bool ready_ = false;
    std::string lastAnswer_;
};

// A property of a D-Bus object on the session bus, as gdbus prints it
// ("(<3>,)"); none when the call fails.
std::optional<std::string> dbusProperty(const std::string& destination, const std::string& path,
                                        const std::string& interface, const std::string& property);

}  // namespace varelo::test
