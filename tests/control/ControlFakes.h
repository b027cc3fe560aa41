#pragma once

// Doubles for the driver's and the monitor's tests: a key poster that
// records what it was given, and a presentation bridge that records what it
// was asked and answers when the test says so.

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "varelo/control/KeyPoster.h"
#include "varelo/control/PresentationBridge.h"

namespace varelo::test {

class RecordingKeyPoster final : public KeyPoster {
public:
    void postKeyStrokes(std::span<const KeyStroke> strokes) override {
        posts.emplace_back(strokes.begin(), strokes.end());
    }

    // Every call, in order.
    std::vector<std::vector<KeyStroke>> posts;
};

// A bridge for the applications of some identities. Reads and commands wait
// until the test answers them, oldest first, unless the test set an answer
// to give at once.
class FakeBridge final : public PresentationBridge {
public:
    using ReadResult = Result<Reading, Error>;
    using CommandResult = Result<void, Error>;

    explicit FakeBridge(std::vector<std::string> identities) : identities_(std::move(identities)) {}

    // What reachableApplication() answers.
    std::optional<RunningApplication> reachable;
    // What every read or command answers at once, when set.
    std::optional<ReadResult> readAnswer;
    std::optional<CommandResult> commandAnswer;

    // What was asked, in order.
    std::vector<RunningApplication> reads;
    std::vector<Command> commands;

    [[nodiscard]] std::size_t pendingReads() const { return readsWaiting_.size(); }
    [[nodiscard]] std::size_t pendingCommands() const { return commandsWaiting_.size(); }

    // Answers the oldest read still waiting.
    void answerRead(ReadResult result) {
        ReadingHandler done = std::move(readsWaiting_.front());
        readsWaiting_.pop_front();
        done(std::move(result));
    }
    void answerCommand(CommandResult result) {
        CommandHandler done = std::move(commandsWaiting_.front());
        commandsWaiting_.pop_front();
        done(std::move(result));
    }
    // The application says something changed.
    void pushChange() const {
        if (onChanged_) {
            onChanged_();
        }
    }

    [[nodiscard]] bool handles(const RunningApplication& application) const override {
        return application.bundleIdentifier &&
               std::find(identities_.begin(), identities_.end(), *application.bundleIdentifier) !=
                   identities_.end();
    }
    [[nodiscard]] std::optional<RunningApplication> reachableApplication() override {
        return reachable;
    }
    void read(const RunningApplication& application, ReadingHandler done) override {
        reads.push_back(application);
        if (readAnswer) {
            done(*readAnswer);
            return;
        }
        readsWaiting_.push_back(std::move(done));
    }
    void perform(const RunningApplication&, Command command, CommandHandler done) override {
        commands.push_back(command);
        if (commandAnswer) {
            done(*commandAnswer);
            return;
        }
        commandsWaiting_.push_back(std::move(done));
    }
    void setOnChanged(std::function<void()> handler) override { onChanged_ = std::move(handler); }

private:
    std::vector<std::string> identities_;
    std::deque<ReadingHandler> readsWaiting_;
    std::deque<CommandHandler> commandsWaiting_;
    std::function<void()> onChanged_;
};

}  // namespace varelo::test
