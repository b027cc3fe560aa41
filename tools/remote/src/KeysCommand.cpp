#include "KeysCommand.h"

#include "MessageText.h"

namespace varelo::remote {
namespace {

constexpr std::string_view kHint =
    "Keys: left/right or space change slides, Home/End first/last, b/w blank, q quits.";

ClientMessage slide(SlideCommand command) {
    return ClientMessage{ClientMessage::Slide{command}};
}

}  // namespace

KeysCommand::KeysCommand(Run& run, std::shared_ptr<InputReader> input, RawTerminal& terminal)
    : HostCommand(run), input_(std::move(input)), terminal_(terminal) {}

void KeysCommand::ready() {
    connected_ = true;
    if (ready_) {
        showStatus();  // back after a reconnection
        return;
    }
    ready_ = true;
    run_.console.print(describeHost(*run_.link->host()));
    run_.console.print(kHint);
    showStatus();
    input_->start(
        [weak = weakSelf(this)](std::string_view bytes) {
            if (const auto self = weak.lock()) {
                for (const auto& key : self->decoder_.feed(bytes)) {
                    self->pressed(key);
                }
            }
        },
        [weak = weakSelf(this)] {
            if (const auto self = weak.lock()) {
                self->quit();
            }
        });
}

void KeysCommand::message(const ServerMessage& message) {
    if (!ready_) {
        return;
    }
    if (const auto* welcome = message.as<ServerMessage::Welcome>()) {
        run_.console.print(describeHost(welcome->info));
    } else if (message.as<ServerMessage::Notice>()) {
        run_.console.print(describe(message));
    }
    showStatus();
}

void KeysCommand::reconnecting(const LinkFailure& failure) {
    if (quitting_) {
        HostCommand::failed(failure);  // the keys sent can no longer be confirmed
        return;
    }
    connected_ = false;
    HostCommand::reconnecting(failure);
    showStatus();
}

void KeysCommand::showStatus() {
    const auto& status = run_.link->status();
    // Notes scroll by above, once per change: reading them is the point.
    const auto notes = status ? status->notes : std::nullopt;
    if (notes != shownNotes_) {
        shownNotes_ = notes;
        if (notes && !notes->empty()) {
            PresentationStatus onlyNotes;
            onlyNotes.notes = notes;
            auto lines = describeStatus(onlyNotes);
            lines.erase(lines.begin());
            run_.console.print(lines);
        }
    }
    if (quitting_) {
        return;
    }
    run_.console.setStatusLine(connected_ ? statusLine(run_.link->hostName(), status)
                                          : printable(run_.link->hostName()) + ": reconnecting...");
}

void KeysCommand::pressed(const KeyPress& key) {
    switch (key.key) {
        case Key::right:
        case Key::down:
        case Key::pageDown:
            return send(slide(SlideCommand::next));
        case Key::left:
        case Key::up:
        case Key::pageUp:
            return send(slide(SlideCommand::previous));
        case Key::home:
            return send(slide(SlideCommand::first));
        case Key::end:
            return send(slide(SlideCommand::last));
        case Key::escape:
            return;
        case Key::character:
            break;
    }
    switch (key.character) {
        case ' ':
        case 'n':
            return send(slide(SlideCommand::next));
        case 'p':
        case '\x7f':  // Backspace
            return send(slide(SlideCommand::previous));
        case 'b':
        case 'B':
            return toggleBlank(BlankScreen::black);
        case 'w':
        case 'W':
            return toggleBlank(BlankScreen::white);
        case 'q':
        case 'Q':
        case '\x04':  // Ctrl-D
            return quit();
        default:
            return;
    }
}

void KeysCommand::send(ClientMessage message) {
    if (!quitting_ && connected_) {
        run_.link->deliver({std::move(message)}, nullptr);
    }
}

void KeysCommand::toggleBlank(BlankScreen screen) {
    const auto& status = run_.link->status();
    const bool shown = status && status->blank == screen;
    send(ClientMessage{ClientMessage::Blank{shown ? BlankScreen::none : screen}});
}

// Waits for the host to have read every key sent, then leaves; a second q
// leaves at once.
void KeysCommand::quit() {
    if (quitting_ || !connected_) {
        run_.console.setStatusLine(std::nullopt);
        run_.finish(exitOk);
        return;
    }
    quitting_ = true;
    run_.console.setStatusLine(std::nullopt);
    run_.link->deliver({}, [weak = weakSelf(this)] {
        if (const auto self = weak.lock()) {
            self->run_.finish(exitOk);
        }
    });
}

void KeysCommand::interrupted() {
    run_.console.setStatusLine(std::nullopt);
    run_.finish(exitOk);
}

void KeysCommand::resumed() {
    terminal_.enter();
    if (ready_ && !quitting_) {
        showStatus();
    }
}

}  // namespace varelo::remote
