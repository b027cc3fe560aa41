#include "varelo/app/DisplayMap.h"

#include <algorithm>
#include <utility>

#include "varelo/app/AppTexts.h"

namespace varelo {

DisplayMap::DisplayMap(std::shared_ptr<DisplayService> service, Localizer localize)
    : service_(std::move(service)), localize_(std::move(localize)) {}

std::vector<DisplayDescription> DisplayMap::descriptions() const {
    return service_->displays();
}

DisplayInfo DisplayMap::info(const DisplayDescription& display) const {
    std::string name = display.name;
    if (name.empty()) {
        name = localize_(display.builtIn ? texts::builtInDisplay : texts::display);
    } else if (name == texts::builtInDisplay) {
        name = localize_(texts::builtInDisplay);
    }
    return DisplayInfo{display.id, std::move(name), static_cast<double>(display.bounds.width),
                       static_cast<double>(display.bounds.height), display.main};
}

std::vector<DisplayInfo> DisplayMap::infos(const std::vector<DisplayDescription>& displays) const {
    std::vector<DisplayInfo> infos;
    for (const auto& display : displays) {
        infos.push_back(info(display));
    }
    return infos;
}

std::uint32_t DisplayMap::defaultPresentationDisplay() const {
    return ::varelo::defaultPresentationDisplay(descriptions());
}

bool DisplayMap::contains(const std::vector<DisplayDescription>& displays, std::uint32_t id) {
    return std::any_of(displays.begin(), displays.end(),
                       [id](const DisplayDescription& display) { return display.id == id; });
}

}  // namespace varelo
