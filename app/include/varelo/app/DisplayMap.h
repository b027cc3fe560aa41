#pragma once

// The displays as phones and the menu see them: each display the display
// service reports, named in the user's language, and the display the
// overlay goes to when no stored choice applies.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "varelo/platform/DisplayService.h"
#include "varelo/protocol/DisplayInfo.h"

namespace varelo {

class DisplayMap {
public:
    // The translation of an English text (the key) into the user's language.
    using Localizer = std::function<std::string(std::string_view english)>;

    DisplayMap(std::shared_ptr<DisplayService> service, Localizer localize);

    // What the display service reports now.
    [[nodiscard]] std::vector<DisplayDescription> descriptions() const;
    [[nodiscard]] DisplayInfo info(const DisplayDescription& display) const;
    [[nodiscard]] std::vector<DisplayInfo> infos(
        const std::vector<DisplayDescription>& displays) const;
    [[nodiscard]] std::vector<DisplayInfo> current() const { return infos(descriptions()); }
    [[nodiscard]] std::uint32_t defaultPresentationDisplay() const;

    [[nodiscard]] static bool contains(const std::vector<DisplayDescription>& displays,
                                       std::uint32_t id);

    [[nodiscard]] DisplayService& service() const { return *service_; }

private:
    std::shared_ptr<DisplayService> service_;
    Localizer localize_;
};

}  // namespace varelo
