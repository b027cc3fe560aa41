#include "varelo/platform/DisplayDescription.h"

#include <algorithm>

namespace varelo {

std::uint32_t defaultPresentationDisplay(const std::vector<DisplayDescription>& displays) {
    const DisplayDescription* widest = nullptr;
    for (const auto& display : displays) {
        if (display.builtIn || display.main) {
            continue;
        }
        // Strictly wider only: on equal widths the earlier display stays.
        if (widest == nullptr || display.bounds.width > widest->bounds.width) {
            widest = &display;
        }
    }
    if (widest != nullptr) {
        return widest->id;
    }
    const auto main = std::find_if(displays.begin(), displays.end(),
                                   [](const DisplayDescription& display) { return display.main; });
    return main != displays.end() ? main->id : 0;
}

std::optional<DisplayDescription> presenterDisplay(const std::vector<DisplayDescription>& displays,
                                                   std::uint32_t audience) {
    if (displays.size() <= 1) {
        return displays.empty() ? std::nullopt : std::optional(displays.front());
    }
    const auto main = std::find_if(displays.begin(), displays.end(),
                                   [](const DisplayDescription& display) { return display.main; });
    if (main != displays.end() && main->id != audience) {
        return *main;
    }
    const auto other = std::find_if(
        displays.begin(), displays.end(),
        [audience](const DisplayDescription& display) { return display.id != audience; });
    return other != displays.end() ? *other : displays.front();
}

}  // namespace varelo
