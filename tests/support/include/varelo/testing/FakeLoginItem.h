#pragma once

// A login item held in memory, for tests of the components that keep it in
// step with the user's choice. It can be made to fail, and counts calls.

#include <optional>

#include "varelo/platform/LoginItem.h"

namespace varelo {

class FakeLoginItem final : public LoginItem {
public:
    enum class State { enabled, disabled };

    explicit FakeLoginItem(State state = State::disabled) : state_(state) {}

    bool enabled() override { return state_ == State::enabled; }
    Result<void, std::string> registerItem() override {
        ++registrations_;
        if (failure_) {
            return fail(*failure_);
        }
        state_ = State::enabled;
        return {};
    }
    Result<void, std::string> unregisterItem() override {
        ++unregistrations_;
        if (failure_) {
            return fail(*failure_);
        }
        state_ = State::disabled;
        return {};
    }

    // Every later change fails with this message (none: they succeed again).
    void setFailure(std::optional<std::string> message) { failure_ = std::move(message); }
    int registrations() const { return registrations_; }
    int unregistrations() const { return unregistrations_; }

private:
    State state_;
    std::optional<std::string> failure_;
    int registrations_ = 0;
    int unregistrations_ = 0;
};

}  // namespace varelo
