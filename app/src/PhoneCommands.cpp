#include "varelo/app/PhoneCommands.h"

#include <utility>

#include "varelo/app/AppTexts.h"
#include "varelo/base/Log.h"
#include "varelo/control/CommandMapping.h"
#include "varelo/protocol/Json.h"

namespace varelo {
namespace {

constexpr Logger log{"commands"};

std::string_view noticeFor(NoDrawing reason) {
    switch (reason) {
        case NoDrawing::noDisplay:
            return texts::noDisplayToDraw;
        case NoDrawing::notAllowed:
            return texts::cannotDraw;
    }
    return texts::cannotDraw;
}

}  // namespace

PhoneCommands::PhoneCommands(std::shared_ptr<OverlayController> overlay,
                             std::shared_ptr<SlideDriver> driver,
                             std::shared_ptr<PresentationMonitor> monitor, Actions actions)
    : overlay_(std::move(overlay)),
      driver_(std::move(driver)),
      monitor_(std::move(monitor)),
      actions_(std::move(actions)) {}

void PhoneCommands::handle(const ClientMessage& message, const RemotePeer& peer) {
    // Many a second while a finger moves: nothing before it, nothing else.
    if (const auto* move = message.as<ClientMessage::PointerMove>()) {
        overlay_->pointerMove(move->x, move->y);
        return;
    }
    if (log.debugEnabled()) {
        const auto json = encode(message);
        // The connection's identity, not the name a phone chose: log lines
        // carry nothing a phone can fill with control characters.
        log.debug("{} from connection {}", json ? *json : std::string(message.caseName()),
                  peer.id());
    }
    if (const auto* slideMessage = message.as<ClientMessage::Slide>()) {
        slide(slideMessage->command, peer);
    } else if (const auto* goTo = message.as<ClientMessage::GoToSlide>()) {
        goToSlide(goTo->slide);
    } else if (const auto* blank = message.as<ClientMessage::Blank>()) {
        this->blank(blank->screen, peer);
    } else if (const auto* start = message.as<ClientMessage::PointerStart>()) {
        if (const auto reason = overlay_->noDrawing()) {
            actions_.notice(peer, noticeFor(*reason));
            return;
        }
        overlay_->pointerStart(start->style, start->x, start->y);
        if (!overlay_->showing()) {
            actions_.notice(peer, texts::drawingNotShown);
        }
    } else if (message.as<ClientMessage::PointerEnd>()) {
        overlay_->pointerEnd();
    } else if (message.as<ClientMessage::ClearDrawings>()) {
        overlay_->clearDrawings();
    } else if (const auto* select = message.as<ClientMessage::SelectDisplay>()) {
        actions_.selectDisplay(select->display);
    } else if (const auto* setApp = message.as<ClientMessage::SetApp>()) {
        driver_->setOverride(setApp->app);
        actions_.pushStatus();
        monitor_->pollSoon();
    }
    // ping is the session's to answer.
}

void PhoneCommands::slide(SlideCommand command, const RemotePeer& peer) {
    // The audience sees the slide change, never a blank screen.
    if (overlay_->blank() != BlankScreen::none) {
        overlay_->setBlank(BlankScreen::none);
        actions_.pushStatus();
    }
    if (!actions_.trusted()) {
        actions_.notice(peer, actions_.keysNeeded());
        return;
    }
    if (!driver_->perform(command)) {
        actions_.notice(peer, texts::noPresentationApp);
        return;
    }
    // Drawings belong to the slide; ending the show keeps them.
    if (command != SlideCommand::end) {
        overlay_->clearDrawings();
    }
    monitor_->pollSoon();
}

// No status ever claims a blanked screen the audience does not see.
void PhoneCommands::blank(BlankScreen screen, const RemotePeer& peer) {
    if (screen != BlankScreen::none) {
        if (const auto reason = overlay_->noDrawing()) {
            actions_.notice(peer, noticeFor(*reason));
            return;
        }
    }
    const BlankScreen before = overlay_->blank();
    overlay_->setBlank(screen);
    if (screen != BlankScreen::none && !overlay_->showing()) {
        overlay_->setBlank(BlankScreen::none);
        actions_.notice(peer, texts::drawingNotShown);
        if (before == BlankScreen::none) {
            return;  // nothing changed for the phones
        }
    }
    actions_.pushStatus();
}

void PhoneCommands::goToSlide(std::int64_t slide) {
    const SlideDriver::Target target = driver_->target();
    if (!driver_->runAction(actionForSlideNumber(slide, target.app), target)) {
        return;
    }
    overlay_->clearDrawings();
    monitor_->pollSoon();
}

}  // namespace varelo
