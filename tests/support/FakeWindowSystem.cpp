/*
 * Plays the desktop's windows and applications from a plain list that the test changes. launch()
 * adds a window, quit() removes those of an application, and the queries answer from what is left.
 * Which window is in front is held apart from the list, as a window number in active_, so it has
 * to be cleared when that window goes. Windows are matched to an application by sameApplication().
 */
#include "varelo/testing/FakeWindowSystem.h"

#include <algorithm>

namespace varelo {

// The new window does not come to the front; that takes bringToFront() or activate().
RunningApplication FakeWindowSystem::launch(std::optional<std::string> identity,
                                            std::optional<std::string> title,
                                            std::optional<std::string> name) {
    RunningApplication application;
    // The identity stands in for a missing name. It is copied here, before the next line moves it
    // away.
    application.localizedName = name ? std::move(name) : identity;
    application.bundleIdentifier = std::move(identity);
    // Derived from the window number, so it differs for each launch: window 3 belongs to process
    // 1003.
    application.processIdentifier = static_cast<std::int32_t>(1000 + nextWindow_);
    application.window = nextWindow_++;
    windows_.push_back({application, std::move(title)});
    return application;
}

// The process identifier is cleared both in the returned copy and in the stored window, so that
// later queries give none either.
RunningApplication FakeWindowSystem::launchWithoutProcess(std::optional<std::string> identity,
                                                          std::optional<std::string> title) {
    RunningApplication application = launch(std::move(identity), std::move(title));
    application.processIdentifier.reset();
    windows_.back().application = application;
    return application;
}

void FakeWindowSystem::bringToFront(const RunningApplication& application) {
    if (const Window* window = find(application)) {
        active_ = window->application.window;
    }
}

// Removes every window that matches, not just the first.
void FakeWindowSystem::quit(const RunningApplication& application) {
    std::erase_if(windows_, [&](const Window& window) {
        return window.application.sameApplication(application);
    });
    // Only when the front window itself has gone is there no front window any more; quitting
    // another application leaves it in place.
    if (active_ && std::none_of(windows_.begin(), windows_.end(), [&](const Window& window) {
            return window.application.window == *active_;
        })) {
        active_.reset();
    }
}

// Changes the first matching window only, and nothing if the application has quit. setFullScreen()
// does the same.
void FakeWindowSystem::setTitle(const RunningApplication& application,
                                std::optional<std::string> title) {
    if (Window* window = find(application)) {
        window->title = std::move(title);
    }
}

void FakeWindowSystem::setFullScreen(const RunningApplication& application, bool fullScreen) {
    if (Window* window = find(application)) {
        window->fullScreen = fullScreen;
    }
}

// Nothing when no window is in front, for example after the front application quit.
std::optional<RunningApplication> FakeWindowSystem::frontmostApplication() {
    for (const Window& window : windows_) {
        if (active_ && window.application.window == *active_) {
            return window.application;
        }
    }
    return std::nullopt;
}

// Lists an application with several windows once, as its first window describes it, in order of
// launch.
std::vector<RunningApplication> FakeWindowSystem::runningApplications() {
    std::vector<RunningApplication> running;
    for (const Window& window : windows_) {
        if (std::none_of(running.begin(), running.end(), [&](const RunningApplication& seen) {
                return seen.sameApplication(window.application);
            })) {
            running.push_back(window.application);
        }
    }
    return running;
}

bool FakeWindowSystem::isTerminated(const RunningApplication& application) {
    return find(application) == nullptr;
}

bool FakeWindowSystem::isActive(const RunningApplication& application) {
    const auto front = frontmostApplication();
    return front && front->sameApplication(application);
}

// Each request is recorded, even for an application that has quit. Unless activation is immediate
// the front window stays as it is, and the test can call bringToFront() later or not at all.
void FakeWindowSystem::activate(const RunningApplication& application) {
    activations_.push_back(application);
    if (activation_ == Activation::immediate) {
        bringToFront(application);
    }
}

std::optional<std::string> FakeWindowSystem::focusedWindowTitle(
    const RunningApplication& application) {
    // Counted before the lookup, so reads for an application that has quit count too. Those return
    // nothing, just like a window without a title.
    ++titleReads_;
    const Window* window = find(application);
    return window ? window->title : std::nullopt;
}

bool FakeWindowSystem::isFullScreen(const RunningApplication& application) {
    const Window* window = find(application);
    return window != nullptr && window->fullScreen;
}

// The pointer leads into windows_ and holds only until a window is added or removed.
FakeWindowSystem::Window* FakeWindowSystem::find(const RunningApplication& application) {
    for (Window& window : windows_) {
        if (window.application.sameApplication(application)) {
            return &window;
        }
    }
    return nullptr;
}

}  // namespace varelo
