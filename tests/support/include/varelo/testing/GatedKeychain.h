#pragma once

// A keychain in memory whose calls can be held at a gate, as a keyring
// whose daemon is stopped holds its callers: a held call blocks its thread
// until the test opens the gate. It can also be told to fail every call with
// an error (a locked keyring, a refusal), and it notes what the test wants
// to see at the moment of each call.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "varelo/testing/MemoryKeychain.h"

namespace varelo {

class GatedKeychain final : public Keychain {
public:
    GatedKeychain() = default;
    // Opens the gate: a test must not leave a thread blocked behind it.
    ~GatedKeychain() override;

    Result<void, KeychainError> store(std::string_view service, std::string_view account,
                                      std::string_view label, const Secret& secret) override;
    Result<std::optional<Secret>, KeychainError> read(std::string_view service,
                                                      std::string_view account) override;
    Result<void, KeychainError> remove(std::string_view service, std::string_view account) override;

    // Calls from now on block until open().
    void close();
    void open();
    // Waits (10 s of real time at most) until this many calls have begun.
    [[nodiscard]] bool waitForCalls(int count);
    [[nodiscard]] int calls() const;

    // Every call fails with this error while it is set.
    void failWith(std::optional<KeychainError> error);
    // Runs at the start of every call with its name ("store", "read",
    // "remove") and account; what it returns is recorded in `seen`.
    std::function<std::string(std::string_view call, std::string_view account)> observe;
    [[nodiscard]] std::vector<std::string> seen() const;

    MemoryKeychain items;

private:
    // Counts the call, records what `observe` says, waits at the gate;
    // returns the error to fail with, if any.
    std::optional<KeychainError> enter(std::string_view call, std::string_view account);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    int calls_ = 0;
    std::optional<KeychainError> error_;
    std::vector<std::string> seen_;
};

}  // namespace varelo
