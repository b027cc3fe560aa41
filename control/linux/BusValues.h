#pragma once

// Values taken out of a reply on the session bus, each only when the reply
// holds that type there: what a program sends is outside input, and a
// wrong type is an answer that makes no sense, not an exception.

#include <sdbus-c++/sdbus-c++.h>

#include <optional>
#include <string>

namespace varelo::busValues {

// The reply's next value, when it is a T.
template <typename T>
[[nodiscard]] std::optional<T> next(sdbus::MethodReply& reply) {
    try {
        std::string type;
        std::string contents;
        reply.peekType(type, contents);
        if (type + contents != sdbus::signature_of<T>::str()) {
            return std::nullopt;
        }
        T value{};
        reply >> value;
        if (!reply) {
            return std::nullopt;
        }
        return value;
    } catch (const sdbus::Error&) {
        return std::nullopt;
    }
}

// A variant's value, when it is a T.
template <typename T>
[[nodiscard]] std::optional<T> held(const sdbus::Variant& variant) {
    try {
        if (!variant.containsValueOfType<T>()) {
            return std::nullopt;
        }
        return variant.get<T>();
    } catch (const sdbus::Error&) {
        return std::nullopt;
    }
}

}  // namespace varelo::busValues
