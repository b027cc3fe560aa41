#include "OneShotCommand.h"

#include <fmt/format.h>

#include "DisplayChoice.h"
#include "MessageText.h"
#include "SlideRange.h"

namespace varelo::remote {
namespace {

std::string toolName(PointerTool tool) {
    switch (tool) {
        case PointerTool::laser:
            return "laser";
        case PointerTool::spotlight:
            return "spotlight";
        case PointerTool::magnifier:
            return "magnifier";
        case PointerTool::pen:
            return "pen";
    }
    return "pointer";
}

// "The screen stays black until you press Enter.", "The laser stays on the
// screen for 5 seconds, or until you press Enter."
std::string holdHint(const Command::Case& command, std::optional<Duration> limit) {
    std::string what;
    if (const auto* pointer = std::get_if<Command::Pointer>(&command)) {
        what = "The " + toolName(pointer->style.tool) + " stays on the screen";
    } else {
        const auto* blank = std::get<Command::Send>(command).message.as<ClientMessage::Blank>();
        what = blank->screen == BlankScreen::black ? "The screen stays black"
                                                   : "The screen stays white";
    }
    if (limit) {
        const std::chrono::duration<double> seconds = *limit;
        return fmt::format("{} for {:g} second{}, or until you press Enter.", what, seconds.count(),
                           seconds.count() == 1 ? "" : "s");
    }
    return what + " until you press Enter.";
}

}  // namespace

OneShotCommand::OneShotCommand(Run& run, Command::Case command, HoldInput holdInput)
    : HostCommand(run), command_(std::move(command)), holdInput_(std::move(holdInput)) {}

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
        if (const auto* blank = send->message.as<ClientMessage::Blank>();
            blank && blank->screen != BlankScreen::none) {
            undo_ = ClientMessage{ClientMessage::Blank{BlankScreen::none}};
        }
        deliver({send->message});
    } else if (const auto* display = std::get_if<Command::Display>(&command_)) {
        // The host ignores a display it does not have; say so instead.
        const auto& displays = link.host()->displays;
        const auto chosen = chooseDisplay(displays, display->choice);
        if (!chosen) {
            run_.console.error(
                explain(chosen.error(), link.hostName(), display->choice, displays));
            run_.finish(exitFailure);
            return;
        }
        deliver({ClientMessage{ClientMessage::SelectDisplay{*chosen}}});
    } else if (const auto* pointer = std::get_if<Command::Pointer>(&command_)) {
        undo_ = ClientMessage{ClientMessage::PointerEnd{}};
        holdLimit_ = pointer->hold;
        deliver(
            {ClientMessage{ClientMessage::PointerStart{pointer->style, pointer->x, pointer->y}}});
    }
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

void OneShotCommand::deliver(std::vector<ClientMessage> messages) {
    sending_ = true;
    sentAt_ = run_.loop.now();
    run_.link->deliver(messages, [weak = weakSelf(this)] {
        if (const auto self = weak.lock()) {
            self->awaitNotices();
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
                                         self->awaitingNotices_ = false;
                                         if (self->noticed_) {
                                             self->run_.finish(exitFailure);
                                         } else if (self->undo_) {
                                             self->hold();
                                         } else {
                                             self->run_.finish(exitOk);
                                         }
                                     }
                                 });
}

void OneShotCommand::hold() {
    holding_ = true;
    if (holdInput_.terminal()) {
        run_.console.print(holdHint(command_, holdLimit_));
    }
    const auto weak = weakSelf(this);
    holdInput_.start([weak] {
        if (const auto self = weak.lock()) {
            self->release();
        }
    });
    if (holdLimit_) {
        timer_ = run_.loop.postAfter(*holdLimit_, [weak] {
            if (const auto self = weak.lock()) {
                self->release();
            }
        });
    }
}

void OneShotCommand::release() {
    if (released_) {
        return;
    }
    released_ = true;
    timer_.cancel();
    holdInput_.stop();
    run_.link->deliver({*undo_}, [weak = weakSelf(this)] {
        if (const auto self = weak.lock()) {
            self->run_.finish(exitOk);
        }
    });
}

void OneShotCommand::interrupted() {
    if (holding_ && !released_) {
        release();
        return;
    }
    HostCommand::interrupted();
}

void OneShotCommand::message(const ServerMessage& message) {
    if (!sending_ || !message.as<ServerMessage::Notice>()) {
        return;
    }
    run_.console.notice(describe(message));
    if (holding_) {
        return;  // said while the screen is held: not an answer to the command
    }
    noticed_ = true;
    if (awaitingNotices_) {
        timer_.cancel();
        run_.finish(exitFailure);
    }
}

}  // namespace varelo::remote
