/*
 * Turns one line of JSON into a request, checking only its shape: an unknown op or a slide out of
 * range passes here and is refused by ImpressSession::perform.
 */
#include "HelperRequest.h"

#include <nlohmann/json.hpp>

namespace varelo::impress {

std::optional<HelperRequest> parseRequest(std::string_view line) {
    // With exceptions off, bad JSON gives a discarded value, which is not an object and so fails
    // the next test.
    const nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
    if (!message.is_object() || !message.contains("id") || !message["id"].is_number_integer() ||
        !message.contains("op") || !message["op"].is_string()) {
        return std::nullopt;
    }
    HelperRequest request;
    request.id = message["id"].get<std::int64_t>();
    request.op = message["op"].get<std::string>();
    if (message.contains("slide") && message["slide"].is_number_integer()) {
        request.slide = message["slide"].get<std::int64_t>();
    }
    return request;
}

}  // namespace varelo::impress
