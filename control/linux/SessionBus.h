#pragma once

// The session bus as the PDF viewers' bridge uses it: one connection, opened
// on the first call and again after it broke, and method calls that each
// wait a bounded time for their answer. A bus that cannot be reached, a
// name nobody owns, a slow program and an unknown method each come back as
// a PresentationBridge::Error, never as an exception.
//
// For one thread: the bridge's own executor. Calls block that thread, for
// the time-out at most.

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "varelo/base/Result.h"
#include "varelo/control/PresentationBridge.h"

namespace varelo {

class SessionBus {
public:
    using Error = PresentationBridge::Error;
    // Where a call goes: the program's name on the bus, its object and the
    // interface of the method.
    struct Address {
        std::string destination;
        std::string path;
        std::string interface;
    };
    // Adds a call's arguments to its message.
    using Arguments = std::function<void(sdbus::MethodCall&)>;

    explicit SessionBus(std::chrono::milliseconds callTimeout);
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // Calls the method and answers its reply, to be read by the caller.
    Result<sdbus::MethodReply, Error> call(const Address& address, const std::string& method,
                                           const Arguments& arguments = {});
    // Sends a call to a method declared to give no reply.
    Result<void, Error> send(const Address& address, const std::string& method,
                             const Arguments& arguments = {});

    // What an error of a call means for the bridge.
    [[nodiscard]] static Error classify(const std::string& errorName);

private:
    // The open connection, or null when the bus cannot be reached.
    sdbus::IConnection* connection();
    // Forgets the connection when the error says that it broke.
    void dropIfBroken(const std::string& errorName);

    std::chrono::milliseconds callTimeout_;
    std::unique_ptr<sdbus::IConnection> connection_;
    bool reportedUnreachable_ = false;
};

}  // namespace varelo
