#include "LinesCommand.h"

#include <fmt/format.h>

#include "DisplayChoice.h"
#include "MessageText.h"
#include "SlideRange.h"

namespace varelo::remote {
namespace {

// A line's pointer goes by itself, so that the lines after it run.
constexpr auto linePointerHold = std::chrono::seconds(3);

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

}  // namespace

LinesCommand::LinesCommand(Run& run, std::shared_ptr<InputReader> input)
    : HostCommand(run), input_(std::move(input)) {}

void LinesCommand::ready() {
    connected_ = true;
    if (started_) {
        next();  // back after a reconnection: the welcome and status were printed as they came
        return;
    }
    run_.console.print(describeHost(*run_.link->host()));
    run_.console.print(describeStatus(*run_.link->status()));
    started_ = true;
    input_->start(
        [weak = weakSelf(this)](std::string_view bytes) {
            if (const auto self = weak.lock()) {
                for (auto& line : self->splitter_.feed(bytes)) {
                    self->lines_.push_back(std::move(line));
                }
                self->next();
            }
        },
        [weak = weakSelf(this)] {
            if (const auto self = weak.lock()) {
                if (auto last = self->splitter_.finish()) {
                    self->lines_.push_back(std::move(*last));
                }
                self->inputEnded_ = true;
                self->next();
            }
        });
}

void LinesCommand::message(const ServerMessage& message) {
    // The welcome and status before ready() are printed there, once.
    if (started_ || message.as<ServerMessage::Notice>()) {
        run_.console.print(describe(message));
    }
}

void LinesCommand::reconnecting(const LinkFailure& failure) {
    if (leaving_) {
        // What was sent can no longer be confirmed.
        HostCommand::failed(failure);
        return;
    }
    HostCommand::reconnecting(failure);
    connected_ = false;
    busy_ = false;
    hold_.cancel();
}

// Takes the next line, unless one is still being carried out or the host
// is away.
void LinesCommand::next() {
    while (!busy_ && !leaving_ && connected_) {
        if (lines_.empty()) {
            if (inputEnded_) {
                leave();
            }
            return;
        }
        const std::string line = trimmed(lines_.front());
        lines_.pop_front();
        ++lineNumber_;
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        if (line == "quit" || line == "exit" || line == "q") {
            leave();
            return;
        }
        if (line == "help") {
            run_.console.print(lineModeHelp());
            continue;
        }
        const auto command = parseLine(line);
        if (!command) {
            run_.console.error(fmt::format("line {}: {}", lineNumber_, command.error().message));
            faulty_ = true;
            continue;
        }
        busy_ = true;
        carryOut(*command, [weak = weakSelf(this)] {
            if (const auto self = weak.lock()) {
                self->busy_ = false;
                self->next();
            }
        });
    }
}

void LinesCommand::carryOut(const Command::Case& command, std::function<void()> done) {
    auto& link = *run_.link;
    if (const auto* send = std::get_if<Command::Send>(&command)) {
        if (const auto refused = slideOutOfRange(send->message, link.status())) {
            run_.console.error(fmt::format("line {}: {}", lineNumber_, *refused));
            faulty_ = true;
            run_.loop.post(std::move(done));
            return;
        }
        link.deliver({send->message}, std::move(done));
    } else if (const auto* display = std::get_if<Command::Display>(&command)) {
        const auto& displays = link.host()->displays;
        const auto chosen = chooseDisplay(displays, display->choice);
        if (!chosen) {
            run_.console.error(fmt::format(
                "line {}: {}", lineNumber_,
                explain(chosen.error(), link.hostName(), display->choice, displays)));
            faulty_ = true;
            run_.loop.post(std::move(done));
            return;
        }
        link.deliver({ClientMessage{ClientMessage::SelectDisplay{*chosen}}}, std::move(done));
    } else if (const auto* pointer = std::get_if<Command::Pointer>(&command)) {
        const ClientMessage start{
            ClientMessage::PointerStart{pointer->style, pointer->x, pointer->y}};
        link.deliver({start}, [weak = weakSelf(this),
                               hold = pointer->hold.value_or(linePointerHold), done]() mutable {
            if (const auto self = weak.lock()) {
                self->hold_ = self->run_.loop.postAfter(hold, [weak, done]() mutable {
                    if (const auto again = weak.lock()) {
                        again->run_.link->deliver({ClientMessage{ClientMessage::PointerEnd{}}},
                                                  std::move(done));
                    }
                });
            }
        });
    } else if (std::holds_alternative<Command::Ping>(command)) {
        const TimePoint start = run_.loop.now();
        link.deliver({}, [weak = weakSelf(this), start, done] {
            if (const auto self = weak.lock()) {
                const std::chrono::duration<double, std::milli> elapsed =
                    self->run_.loop.now() - start;
                self->run_.console.print(fmt::format("pong in {:.1f} ms", elapsed.count()));
                done();
            }
        });
    } else if (std::holds_alternative<Command::Status>(command)) {
        run_.console.print(describeHost(*link.host()));
        run_.console.print(describeStatus(*link.status()));
        run_.loop.post(std::move(done));
    }
}

// Everything sent has arrived once the last pong is in.
void LinesCommand::leave() {
    leaving_ = true;
    input_->stop();
    run_.link->deliver({}, [weak = weakSelf(this)] {
        if (const auto self = weak.lock()) {
            self->run_.finish(self->faulty_ ? exitFailure : exitOk);
        }
    });
}

}  // namespace varelo::remote
