#pragma once

// The varelo program run on a test desktop as a person starts it: no
// option, a home, settings, data and runtime folder of its own (kept across
// starts, so a second start finds the first), no keyring (secrets go to the
// private file), the front end's debug lines on. Its standard output and
// error go to files the test reads. Waits are bounded; a child still running
// at the end is killed by its process id.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "varelo/testing/TemporaryFolder.h"

namespace varelo::test {

class GuiHome {
public:
    GuiHome();
    GuiHome(const GuiHome&) = delete;
    GuiHome& operator=(const GuiHome&) = delete;

    const std::filesystem::path& path() const { return folder_.path(); }

private:
    TemporaryFolder folder_;
};

class GuiProcess {
public:
    // `name` names the files its output goes to.
    GuiProcess(const GuiHome& home, const std::string& name);
    ~GuiProcess();
    GuiProcess(const GuiProcess&) = delete;
    GuiProcess& operator=(const GuiProcess&) = delete;

    [[nodiscard]] bool started() const { return pid_ > 0; }
    void signal(int number);

    [[nodiscard]] std::string out() const;
    [[nodiscard]] std::string log() const;
    // Waits until standard error holds the text `count` times; false after 15 s.
    [[nodiscard]] bool waitForLog(const std::string& text, int count = 1);
    // The port of the "listening on port N" line, once it shows.
    [[nodiscard]] std::optional<int> port();
    // Waits for the child to end by itself (15 s at most, then it is
    // killed); its exit status, 128 + n after signal n.
    int wait();

private:
    pid_t pid_ = -1;
    std::filesystem::path out_;
    std::filesystem::path err_;
};

// Runs a shell command line made of the test's own text; its standard output.
std::string shell(const std::string& command);

}  // namespace varelo::test
