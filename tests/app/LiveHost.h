#pragma once

// The application model among doubles (AppHarness) with its real server
// listening, and one phone it knows: the server's sockets and queue run on
// the test's thread, the main executor only when the test says, so a test
// can hold the main thread still while a phone sends.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "link/ServerTesting.h"
#include "varelo/link/SecretKey.h"
#include "varelo/testing/AppTesting.h"

namespace varelo::test {

class LiveHost {
public:
    static constexpr const char* deviceID = "device-ana";
    static constexpr const char* deviceName = "Ana";

    // Starts the model, keeps the phone's secret and waits for the listener.
    [[nodiscard]] ::testing::AssertionResult start();

    // The known phone, dialling the host at `address` (the loopback by
    // default). Its socket belongs to the calling thread's network namespace.
    [[nodiscard]] std::unique_ptr<TestPhone> dial(
        const asio::ip::address& address = asio::ip::address_v4::loopback());
    // Resumes and runs until the model counts the phone among its peers.
    [[nodiscard]] bool resume(TestPhone& phone);
    // Sends a ping and runs the server, not the main thread, until the pong
    // arrives: the server has then seen everything sent before it.
    [[nodiscard]] bool flush(TestPhone& phone);

    // Until the condition holds, or false after the limit of real time.
    [[nodiscard]] bool runUntil(const std::function<bool()>& done,
                                std::chrono::seconds limit = std::chrono::seconds(10));
    // The same, with the main thread's tasks left waiting.
    [[nodiscard]] bool runLinkUntil(const std::function<bool()>& done,
                                    std::chrono::seconds limit = std::chrono::seconds(10));

    AppHarness harness;
    const SecretKey secret = SecretKey::random();

private:
    enum class Main { runs, waits };
    bool run(const std::function<bool()>& done, std::chrono::seconds limit, Main main);
};

}  // namespace varelo::test
