#pragma once

// What each command of a phone does on this desktop: slides through the
// slide driver, blanking, pointer tools and drawings through the overlay,
// the display and application choices. It runs on the main executor, one
// message at a time, and reaches the application only through Actions.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "varelo/control/PresentationMonitor.h"
#include "varelo/control/SlideDriver.h"
#include "varelo/link/RemotePeer.h"
#include "varelo/overlay/OverlayController.h"
#include "varelo/protocol/ClientMessage.h"

namespace varelo {

class PhoneCommands {
public:
    // What the commands ask of the application that owns them.
    struct Actions {
        // Whether keys may be sent to other programs.
        std::function<bool()> trusted;
        // What a phone is told while they may not (an English text).
        std::function<std::string_view()> keysNeeded;
        // Tells one phone why its command did nothing (an English text).
        std::function<void(const RemotePeer& peer, std::string_view english)> notice;
        // Sends the status, brought up to date, to every phone.
        std::function<void()> pushStatus;
        // Moves the overlay to a display, if it is one of the known ones.
        std::function<void(std::uint32_t display)> selectDisplay;
    };

    PhoneCommands(std::shared_ptr<OverlayController> overlay, std::shared_ptr<SlideDriver> driver,
                  std::shared_ptr<PresentationMonitor> monitor, Actions actions);

    void handle(const ClientMessage& message, const RemotePeer& peer);

private:
    void slide(SlideCommand command, const RemotePeer& peer);
    void blank(BlankScreen screen, const RemotePeer& peer);
    void goToSlide(std::int64_t slide);

    const std::shared_ptr<OverlayController> overlay_;
    const std::shared_ptr<SlideDriver> driver_;
    const std::shared_ptr<PresentationMonitor> monitor_;
    const Actions actions_;
};

}  // namespace varelo
