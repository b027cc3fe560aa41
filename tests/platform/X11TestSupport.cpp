#include "X11TestSupport.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace varelo::test {

::testing::AssertionResult onTestDesktop() {
    const char* wrapped = std::getenv("VARELO_X11");
    const char* display = std::getenv("DISPLAY");
    if (wrapped == nullptr || display == nullptr) {
        return ::testing::AssertionFailure()
               << "these tests need the desktop of tests/env/with-x11 (ctest starts it)";
    }
    return ::testing::AssertionSuccess();
}

int run(const std::string& commandLine) {
    const int status = std::system(commandLine.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void CallCounter::count() {
    std::lock_guard lock(mutex_);
    ++calls_;
    changed_.notify_all();
}

int CallCounter::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

bool CallCounter::waitFor(int calls, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return calls_ >= calls; });
}

SpareDesktop::SpareDesktop() : folder_("varelo-spare") {
    const std::string wrapper = VARELO_TEST_DATA "/../env/with-x11";
    const std::string ready = folder_ / "ready";
    // The command tells where its desktop is, then waits to be stopped; exec
    // makes its shell's process id the sleep's.
    const std::string script =
        "printf '%s\\n%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" \"$$\" > \"$1.tmp\" && "
        "mv \"$1.tmp\" \"$1\" && exec sleep 600";
    const char* argv[] = {wrapper.c_str(), "sh",   "-c", script.c_str(), "sh",
                          ready.c_str(),   nullptr};
    if (::posix_spawn(&wrapper_, wrapper.c_str(), nullptr, nullptr, const_cast<char**>(argv),
                      environ) != 0) {
        ADD_FAILURE() << "cannot run " << wrapper;
        wrapper_ = -1;
        return;
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(ready)) {
        int status = 0;
        if (::waitpid(wrapper_, &status, WNOHANG) == wrapper_) {
            wrapper_ = -1;
            ADD_FAILURE() << "the spare desktop did not start";
            return;
        }
        if (std::chrono::steady_clock::now() > limit) {
            ADD_FAILURE() << "the spare desktop took too long to start";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(ready);
    std::getline(in, display_);
    std::getline(in, xauthority_);
    in >> command_;
}

void SpareDesktop::stop() {
    if (command_ > 0) {
        ::kill(command_, SIGTERM);
        command_ = -1;
    }
    if (wrapper_ > 0) {
        int status = 0;
        ::waitpid(wrapper_, &status, 0);
        wrapper_ = -1;
    }
}

SpareDesktop::~SpareDesktop() {
    if (wrapper_ > 0 && command_ <= 0) {
        ::kill(wrapper_, SIGTERM);  // it never got as far as its command
    }
    stop();
}

}  // namespace varelo::test
