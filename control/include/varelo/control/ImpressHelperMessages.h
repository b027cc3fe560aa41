#pragma once

// The lines the host and the Impress helper (tools/impress-helper) exchange
// over the helper's standard input and output, one JSON object a line:
//
//   host:    {"id":1,"op":"read"}   {"id":2,"op":"goTo","slide":3}
//   helper:  {"id":1,"reading":{"slide":2,"count":5,"playing":true,
//                               "notes":"...","title":"..."}}
//            {"id":2,"done":true}
//            {"id":3,"error":"refused","message":"..."}   (or "notReached")
//            {"event":"changed"}                          LibreOffice said so
//            {"event":"gone","message":"..."}             LibreOffice has gone
//
// Everything the helper says is outside input: a line that is not one of
// these, in shape or in sense, is no message at all.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "varelo/control/PresentationBridge.h"

namespace varelo::impressHelper {

// A request's line, without its line break: a reading when `command` is none.
[[nodiscard]] std::string requestLine(std::int64_t id,
                                      const std::optional<PresentationBridge::Command>& command);

struct Answer {
    struct Done {
        bool operator==(const Done&) const = default;
    };
    std::int64_t id = 0;
    std::variant<PresentationBridge::Reading, Done, PresentationBridge::Error> outcome;

    bool operator==(const Answer&) const = default;
};

// LibreOffice said something changed (a slide, a show starting or ending).
struct Changed {
    bool operator==(const Changed&) const = default;
};

// LibreOffice has gone; the helper ends after saying so.
struct Gone {
    std::string message;
    bool operator==(const Gone&) const = default;
};

using HelperMessage = std::variant<Answer, Changed, Gone>;

// The message on one line; none when the line is not a message.
[[nodiscard]] std::optional<HelperMessage> parseHelperLine(std::string_view line);

}  // namespace varelo::impressHelper
