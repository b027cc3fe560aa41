#include "OneShotCommand.h"

#include <fmt/format.h>

#include "MessageText.h"
#include "SlideRange.h"

namespace varelo::remote {

OneShotCommand::OneShotCommand(Run& run, Command::Case command)
    : HostCommand(run), command_(std::move(command)) {}

void OneShotCommand::ready() {
    const auto& link = *run_.link;
    if (std::holds_alternative<Command::Status>(command_)) {
        run_.console.print(describeHost(*link.host()));
        run_.console.print(describeStatus(*link.status()));
        run_.finish(exitOk);
        return;
    }
    if (std::holds_alternative<Command::Ping>(command_)) {
        ping();
        return;
    }
    if (const auto* send = std::get_if<Command::Send>(&command_)) {
        if (const auto refused = slideOutOfRange(send->message, link.status())) {
            run_.console.error(*refused);
            run_.finish(exitFailure);
            return;
        }
        steps_ = {{{send->message}, {}}};
    } else if (const auto* display = std::get_if<Command::Display>(&command_)) {
        // The host ignores a display it does not have; say so instead.
        const auto& displays = link.host()->displays;
        if (std::none_of(displays.begin(), displays.end(),
                         [&](const DisplayInfo& d) { return d.id == display->id; })) {
            std::string known;
            for (const auto& d : displays) {
                known +=
                    fmt::format("{}{} ({})", known.empty() ? "" : ", ", d.id, printable(d.name));
            }
            run_.console.error(fmt::format("{} has no display {}; its displays: {}",
                                           printable(link.hostName()), display->id,
                                           known.empty() ? "none" : known));
            run_.finish(exitFailure);
            return;
        }
        steps_ = {{{ClientMessage{ClientMessage::SelectDisplay{display->id}}}, {}}};
    } else if (const auto* pointer = std::get_if<Command::Pointer>(&command_)) {
        steps_ = {
            {{ClientMessage{ClientMessage::PointerStart{pointer->style, pointer->x, pointer->y}}},
             pointer->hold},
            {{ClientMessage{ClientMessage::PointerEnd{}}}, {}}};
    }
    runStep(0);
}

void OneShotCommand::ping() {
    const TimePoint start = run_.loop.now();
    run_.link->deliver({}, [weak = weakSelf(this), start] {
        if (const auto self = weak.lock()) {
            const auto elapsed =
                std::chrono::duration<double, std::milli>(self->run_.loop.now() - start);
            self->run_.console.print(fmt::format("pong from {} in {:.1f} ms",
                                                 printable(self->run_.link->hostName()),
                                                 elapsed.count()));
            self->run_.finish(exitOk);
        }
    });
}

void OneShotCommand::runStep(std::size_t index) {
    sending_ = true;
    sentAt_ = run_.loop.now();
    run_.link->deliver(steps_[index].messages, [weak = weakSelf(this), index] {
        if (const auto self = weak.lock()) {
            self->stepDelivered(index);
        }
    });
}

void OneShotCommand::stepDelivered(std::size_t index) {
    if (index + 1 == steps_.size()) {
        awaitNotices();
        return;
    }
    timer_ = run_.loop.postAfter(steps_[index].hold, [weak = weakSelf(this), index] {
        if (const auto self = weak.lock()) {
            self->runStep(index + 1);
        }
    });
}

void OneShotCommand::awaitNotices() {
    if (noticed_) {
        run_.finish(exitFailure);
        return;
    }
    awaitingNotices_ = true;
    const Duration waited = run_.loop.now() - sentAt_;
    timer_ = run_.loop.postAfter(std::max(Duration::zero(), Duration(noticeWait) - waited),
                                 [weak = weakSelf(this)] {
                                     if (const auto self = weak.lock()) {
                                         self->run_.finish(self->noticed_ ? exitFailure : exitOk);
                                     }
                                 });
}

void OneShotCommand::message(const ServerMessage& message) {
    if (!sending_ || !message.as<ServerMessage::Notice>()) {
        return;
    }
    run_.console.notice(describe(message));
    noticed_ = true;
    if (awaitingNotices_) {
        timer_.cancel();
        run_.finish(exitFailure);
    }
}

}  // namespace varelo::remote
