/*
 * Wraps a keychain with a gate, so a test can hold calls midway and see what the rest does
 * meanwhile. store(), read() and remove() pass through enter(), which counts the call, waits while
 * the gate is closed, and then either fails with the set error or lets the call reach items.
 */
#include "varelo/testing/GatedKeychain.h"

#include <chrono>

namespace varelo {

// Lets calls still held at the gate go on, so that their threads don't wait forever.
GatedKeychain::~GatedKeychain() {
    open();
}

Result<void, KeychainError> GatedKeychain::store(std::string_view service,
                                                 std::string_view account, std::string_view label,
                                                 const Secret& secret) {
    if (const auto error = enter("store", account)) {
        return fail(*error);
    }
    return items.store(service, account, label, secret);
}

Result<std::optional<Keychain::Secret>, KeychainError> GatedKeychain::read(
    std::string_view service, std::string_view account) {
    if (const auto error = enter("read", account)) {
        return fail(*error);
    }
    return items.read(service, account);
}

Result<void, KeychainError> GatedKeychain::remove(std::string_view service,
                                                  std::string_view account) {
    if (const auto error = enter("remove", account)) {
        return fail(*error);
    }
    return items.remove(service, account);
}

void GatedKeychain::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

void GatedKeychain::open() {
    {
        std::lock_guard lock(mutex_);
        closed_ = false;
    }
    changed_.notify_all();
}

// Counts calls as they arrive, including those held at the gate. False if too few came within 10
// s.
bool GatedKeychain::waitForCalls(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return calls_ >= count; });
}

int GatedKeychain::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void GatedKeychain::failWith(std::optional<KeychainError> error) {
    std::lock_guard lock(mutex_);
    error_ = error;
}

std::vector<std::string> GatedKeychain::seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

std::optional<KeychainError> GatedKeychain::enter(std::string_view call,
                                                  std::string_view account) {
    // Called before the lock is taken, so the test's function may itself use calls() or seen().
    std::string note = observe ? observe(call, account) : std::string();
    std::unique_lock lock(mutex_);
    ++calls_;
    if (observe) {
        seen_.push_back(std::move(note));
    }
    // Wakes waitForCalls() before this call blocks. Both wait on the same condition variable,
    // hence notify_all.
    changed_.notify_all();
    changed_.wait(lock, [&] { return !closed_; });
    // Read only after the gate has opened, so failWith() also decides the fate of a call already
    // held.
    return error_;
}

}  // namespace varelo
