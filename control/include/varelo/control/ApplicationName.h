#pragma once

// The name an application goes by where people read it (a phone's status,
// the menu): "LibreOffice Impress", "Okular", "Firefox", never the class of
// its windows ("libreoffice-impress", "LibreOffice 7.4", "okular") or their
// app_id ("org.kde.okular").

#include <optional>
#include <string>

#include "varelo/control/RunningApplication.h"
#include "varelo/protocol/PresentationApp.h"

namespace varelo {

// "Google Slides" for the kind googleSlides, whichever browser holds it;
// else the name of a known program by its identity; else the name the
// window system gave.
[[nodiscard]] std::optional<std::string> applicationName(PresentationApp kind,
                                                         const RunningApplication& application);

}  // namespace varelo
