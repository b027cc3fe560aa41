#include "SessionBus.h"

#include <array>
#include <string_view>

#include "varelo/base/Log.h"

namespace varelo {
namespace {

constexpr Logger log{"viewers"};

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Errors raised on our side of the connection carry the errno's name.
bool isLocal(std::string_view errorName) {
    return errorName != "System.Error.ETIMEDOUT" &&
           (startsWith(errorName, "System.Error.") ||
            errorName == "org.freedesktop.DBus.Error.Disconnected" ||
            errorName == "org.freedesktop.DBus.Error.NoServer");
}

}  // namespace

SessionBus::SessionBus(std::chrono::milliseconds callTimeout) : callTimeout_(callTimeout) {}

SessionBus::~SessionBus() = default;

SessionBus::Error SessionBus::classify(const std::string& errorName) {
    static constexpr std::array<std::string_view, 4> slow{
        "org.freedesktop.DBus.Error.Timeout", "org.freedesktop.DBus.Error.TimedOut",
        "org.freedesktop.DBus.Error.NoReply", "System.Error.ETIMEDOUT"};
    static constexpr std::array<std::string_view, 2> absent{
        "org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner"};
    // The name answers, but not as the program it claims to be.
    static constexpr std::array<std::string_view, 6> strange{
        "org.freedesktop.DBus.Error.UnknownMethod",
        "org.freedesktop.DBus.Error.UnknownObject",
        "org.freedesktop.DBus.Error.UnknownInterface",
        "org.freedesktop.DBus.Error.UnknownProperty",
        "org.freedesktop.DBus.Error.InvalidArgs",
        "org.freedesktop.DBus.Error.InvalidSignature"};
    const auto among = [&](const auto& names) {
        for (std::string_view name : names) {
            if (name == errorName) {
                return true;
            }
        }
        return false;
    };
    if (among(slow)) {
        return Error::notAnswering;
    }
    if (among(absent) || isLocal(errorName)) {
        return Error::notReached;
    }
    if (among(strange)) {
        return Error::malformed;
    }
    // The program's own error: it could not do what it was asked.
    return Error::refused;
}

sdbus::IConnection* SessionBus::connection() {
    if (!connection_) {
        try {
            connection_ = sdbus::createSessionBusConnection();
        } catch (const sdbus::Error& error) {
            if (!reportedUnreachable_) {
                log.error("no session bus to reach PDF viewers on: {}", error.getMessage());
                reportedUnreachable_ = true;
            }
            return nullptr;
        }
        if (reportedUnreachable_) {
            log.info("connected to the session bus");
            reportedUnreachable_ = false;
        }
    }
    return connection_.get();
}

void SessionBus::dropIfBroken(const std::string& errorName) {
    if (isLocal(errorName) && connection_) {
        log.error("the session bus connection broke ({}); it is opened again on the next call",
                  errorName);
        connection_.reset();
    }
}

Result<sdbus::MethodReply, SessionBus::Error> SessionBus::call(const Address& address,
                                                               const std::string& method,
                                                               const Arguments& arguments) {
    sdbus::IConnection* bus = connection();
    if (bus == nullptr) {
        return fail(Error::notReached);
    }
    try {
        auto proxy = sdbus::createProxy(*bus, address.destination, address.path);
        auto message = proxy->createMethodCall(address.interface, method);
        if (arguments) {
            arguments(message);
        }
        return proxy->callMethod(message, callTimeout_);
    } catch (const sdbus::Error& error) {
        log.debug("{} {} on {}: {}", address.interface, method, address.destination, error.what());
        dropIfBroken(error.getName());
        return fail(classify(error.getName()));
    }
}

Result<void, SessionBus::Error> SessionBus::send(const Address& address, const std::string& method,
                                                 const Arguments& arguments) {
    sdbus::IConnection* bus = connection();
    if (bus == nullptr) {
        return fail(Error::notReached);
    }
    try {
        auto proxy = sdbus::createProxy(*bus, address.destination, address.path);
        auto message = proxy->createMethodCall(address.interface, method);
        if (arguments) {
            arguments(message);
        }
        message.dontExpectReply();
        proxy->callMethod(message, callTimeout_);
        return {};
    } catch (const sdbus::Error& error) {
        log.debug("{} {} on {}: {}", address.interface, method, address.destination, error.what());
        dropIfBroken(error.getName());
        return fail(classify(error.getName()));
    }
}

}  // namespace varelo
