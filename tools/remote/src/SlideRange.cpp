#include "SlideRange.h"

#include <fmt/format.h>

namespace varelo::remote {

std::optional<std::string> slideOutOfRange(const ClientMessage& message,
                                           const std::optional<PresentationStatus>& status) {
    const auto* go = message.as<ClientMessage::GoToSlide>();
    if (!go || !status || !status->slideCount || go->slide <= *status->slideCount) {
        return std::nullopt;
    }
    const auto count = *status->slideCount;
    return fmt::format("there is no slide {}: this presentation has {} slide{}", go->slide, count,
                       count == 1 ? "" : "s");
}

}  // namespace varelo::remote
