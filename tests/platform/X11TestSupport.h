#pragma once

// What the tests of the X11 services share: the check that they run on the
// desktop tests/env/with-x11 provides, xrandr, waiting for a callback, and a
// spare desktop a test can take away.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "varelo/testing/TemporaryFolder.h"

namespace varelo::test {

// Fails the test (never skips it) when it does not run under with-x11.
::testing::AssertionResult onTestDesktop();

// Runs a shell command line, such as an xrandr call; its exit status.
int run(const std::string& commandLine);

// Counts calls from any thread, and waits for a number of them.
class CallCounter {
public:
    void count();
    int calls() const;
    // True once `calls` calls have come; false after the limit.
    bool waitFor(int calls, std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
};

// A second with-x11 desktop in the background, with its own display number
// and cookie; stop() takes it away, as a crash or logout of the X server
// would, while the test's own desktop stays.
class SpareDesktop {
public:
    SpareDesktop();
    ~SpareDesktop();
    SpareDesktop(const SpareDesktop&) = delete;
    SpareDesktop& operator=(const SpareDesktop&) = delete;

    bool started() const { return !display_.empty(); }
    const std::string& display() const { return display_; }
    const std::string& xauthority() const { return xauthority_; }
    void stop();

private:
    TemporaryFolder folder_;
    std::string display_;
    std::string xauthority_;
    pid_t wrapper_ = -1;
    pid_t command_ = -1;
};

}  // namespace varelo::test
