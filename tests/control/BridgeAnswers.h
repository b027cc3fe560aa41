#pragma once

// A presentation bridge's answers, waited for on the test's main executor:
// the bridge works on a thread of its own, and its answer is a task on the
// main executor that the test runs as it waits.

#include <chrono>
#include <optional>

#include "varelo/base/ManualExecutor.h"
#include "varelo/control/PresentationBridge.h"
#include "varelo/testing/TestWindows.h"

namespace varelo::test {

using Reading = PresentationBridge::Reading;
using BridgeCommand = PresentationBridge::Command;
using BridgeError = PresentationBridge::Error;
using ReadingAnswer = Result<Reading, BridgeError>;
using CommandAnswer = Result<void, BridgeError>;

// Runs the main executor's tasks until the bridge answered; none if it did
// not within the limit.
inline std::optional<ReadingAnswer> readOnce(
    PresentationBridge& bridge, ManualExecutor& main, const RunningApplication& application,
    std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::optional<ReadingAnswer> answer;
    bridge.read(application, [&](ReadingAnswer given) { answer.emplace(std::move(given)); });
    TestWindows::waitUntil(
        [&] {
            main.runPending();
            return answer.has_value();
        },
        limit);
    return answer;
}

inline std::optional<CommandAnswer> performOnce(
    PresentationBridge& bridge, ManualExecutor& main, const RunningApplication& application,
    BridgeCommand command, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::optional<CommandAnswer> answer;
    bridge.perform(application, command,
                   [&](CommandAnswer given) { answer.emplace(std::move(given)); });
    TestWindows::waitUntil(
        [&] {
            main.runPending();
            return answer.has_value();
        },
        limit);
    return answer;
}

// "slide 2 of 5, playing, deck.pdf", "error: not answering", "no answer".
inline std::string describe(const std::optional<ReadingAnswer>& answer) {
    if (!answer) {
        return "no answer";
    }
    if (!answer->ok()) {
        return "error: " + std::string(PresentationBridge::describe(answer->error()));
    }
    const Reading& reading = answer->value();
    std::string text = "slide " + (reading.slide ? std::to_string(*reading.slide) : "-") + " of " +
                       (reading.count ? std::to_string(*reading.count) : "-");
    text += reading.playing ? ", playing" : ", not playing";
    if (reading.title) {
        text += ", " + *reading.title;
    }
    return text;
}

inline std::string describe(const std::optional<CommandAnswer>& answer) {
    if (!answer) {
        return "no answer";
    }
    if (!answer->ok()) {
        return "error: " + std::string(PresentationBridge::describe(answer->error()));
    }
    return "done";
}

}  // namespace varelo::test
