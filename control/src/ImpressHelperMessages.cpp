#include "varelo/control/ImpressHelperMessages.h"

#include <nlohmann/json.hpp>

namespace varelo::impressHelper {

namespace {

using Json = nlohmann::json;
using Kind = PresentationBridge::Command::Kind;

// A member that is absent or null is none; one of another type fails.
template <typename T>
bool optionalMember(const Json& object, const char* name, std::optional<T>& into) {
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) {
        into.reset();
        return true;
    }
    if constexpr (std::is_same_v<T, std::string>) {
        if (!found->is_string()) {
            return false;
        }
    } else {
        if (!found->is_number_integer()) {
            return false;
        }
    }
    into = found->get<T>();
    return true;
}

std::optional<PresentationBridge::Reading> parseReading(const Json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    PresentationBridge::Reading reading;
    if (!optionalMember(object, "slide", reading.slide) ||
        !optionalMember(object, "count", reading.count) ||
        !optionalMember(object, "notes", reading.notes) ||
        !optionalMember(object, "title", reading.title)) {
        return std::nullopt;
    }
    const auto playing = object.find("playing");
    if (playing == object.end() || !playing->is_boolean()) {
        return std::nullopt;
    }
    reading.playing = playing->get<bool>();
    // Slides count from 1, and none is past the last.
    if ((reading.count && *reading.count < 0) || (reading.slide && *reading.slide < 1) ||
        (reading.slide && reading.count && *reading.slide > *reading.count)) {
        return std::nullopt;
    }
    return reading;
}

std::optional<HelperMessage> parseAnswer(const Json& message) {
    Answer answer;
    answer.id = message["id"].get<std::int64_t>();
    if (const auto reading = message.find("reading"); reading != message.end()) {
        auto parsed = parseReading(*reading);
        if (!parsed) {
            return std::nullopt;
        }
        answer.outcome = std::move(*parsed);
        return answer;
    }
    if (const auto done = message.find("done"); done != message.end()) {
        if (*done != true) {
            return std::nullopt;
        }
        answer.outcome = Answer::Done{};
        return answer;
    }
    if (const auto error = message.find("error"); error != message.end()) {
        if (*error == "refused") {
            answer.outcome = PresentationBridge::Error::refused;
        } else if (*error == "notReached") {
            answer.outcome = PresentationBridge::Error::notReached;
        } else {
            return std::nullopt;
        }
        return answer;
    }
    return std::nullopt;
}

}  // namespace

std::string requestLine(std::int64_t id,
                        const std::optional<PresentationBridge::Command>& command) {
    Json request{{"id", id},
                 {"op", command ? PresentationBridge::Command::name(command->kind) : "read"}};
    if (command && command->kind == Kind::goTo) {
        request["slide"] = command->slide;
    }
    return request.dump();
}

std::optional<HelperMessage> parseHelperLine(std::string_view line) {
    const Json message = Json::parse(line, nullptr, false);
    if (!message.is_object()) {
        return std::nullopt;
    }
    if (const auto id = message.find("id"); id != message.end()) {
        return id->is_number_integer() ? parseAnswer(message) : std::nullopt;
    }
    const auto event = message.find("event");
    if (event == message.end() || !event->is_string()) {
        return std::nullopt;
    }
    if (*event == "changed") {
        return Changed{};
    }
    if (*event == "gone") {
        const auto text = message.find("message");
        return Gone{text != message.end() && text->is_string() ? text->get<std::string>() : ""};
    }
    return std::nullopt;
}

}  // namespace varelo::impressHelper
