#pragma once

// What a slide command or a go-to-slide request means for each kind of
// presentation application: the key strokes it obeys, a command for its
// bridge with those strokes as the fallback, or nothing. Pure tables; the
// slide driver carries them out.

#include <cstdint>
#include <optional>
#include <string_view>

#include "varelo/control/SlideAction.h"
#include "varelo/protocol/PresentationApp.h"
#include "varelo/protocol/SlideCommand.h"

namespace varelo {

// What the latest reading of the application said about its show.
enum class ShowState { notKnownToPlay, playing };

// The action for a command sent to an application of the given kind, whose
// identity (when known) picks between applications of one kind: Acrobat's
// full-screen key and, on X11, each program's own keys for starting and
// leaving a show. Impress and the PDF viewers get a bridge command, with
// their keys as its fallback.
//
// Some programs start and leave their show on one key (Zathura's F5,
// Okular's Ctrl+Shift+P): while their show is known to play, starting it
// sends nothing, so that a start never switches a show off. Escape does not
// leave Zathura's show; its F5 does, and only while the show plays.
[[nodiscard]] SlideAction actionForCommand(SlideCommand command, PresentationApp app,
                                           std::optional<std::string_view> bundleID,
                                           ShowState show = ShowState::notKnownToPlay);

// Going to slide n (counted from 1): a bridge command for Impress and the
// PDF viewers; as keys, n's decimal digits then Return, for the
// applications that jump to a typed slide number (Keynote, PowerPoint,
// Impress, Google Slides), so the PDF viewers have no fallback.
// Unsupported for every other kind and for n below 1.
[[nodiscard]] SlideAction actionForSlideNumber(std::int64_t slide, PresentationApp app);

}  // namespace varelo
