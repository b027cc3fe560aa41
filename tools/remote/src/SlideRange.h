#pragma once

// Whether a message asks for a slide the presentation does not have, going
// by the slide count the host last gave: the host would try it and fail
// silently, so the command says so instead.

#include <optional>
#include <string>

#include "varelo/protocol/ClientMessage.h"
#include "varelo/protocol/PresentationStatus.h"

namespace varelo::remote {

// "there is no slide 99: this presentation has 5 slides"; none when the
// slide exists, the count is unknown, or the message goes to no slide.
[[nodiscard]] std::optional<std::string> slideOutOfRange(
    const ClientMessage& message, const std::optional<PresentationStatus>& status);

}  // namespace varelo::remote
