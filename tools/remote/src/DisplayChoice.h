#pragma once

// Which of the host's displays a person means by what they typed after
// `display`: the number status shows beside it (1, 2, … in the host's
// order), or its name, in any case, whole or a prefix only it has. The
// host's own identifiers stay on the wire; a person never needs them,
// though one typed in full is still understood.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "varelo/base/Result.h"
#include "varelo/protocol/DisplayInfo.h"

namespace varelo::remote {

struct DisplayChoiceError {
    enum class Kind {
        // Nothing answers to it.
        none,
        // Several displays answer to it, listed in `matches`.
        ambiguous,
    };
    Kind kind = Kind::none;
    std::vector<std::size_t> matches;
};

// The identifier of the display chosen from `displays`, in the host's order.
[[nodiscard]] Result<std::uint32_t, DisplayChoiceError> chooseDisplay(
    const std::vector<DisplayInfo>& displays, std::string_view choice);

// "1 (LEFT), 2 (RIGHT)": the displays by number and name, for a person to
// choose from; "none" when there are none. Only the given positions when
// `only` is not empty.
[[nodiscard]] std::string listDisplays(const std::vector<DisplayInfo>& displays,
                                       const std::vector<std::size_t>& only = {});

// Why a choice found no display, as a sentence about the host named
// `host`: "Stage Laptop has no display 7; its displays: 1 (LEFT), 2 (RIGHT)".
[[nodiscard]] std::string explain(const DisplayChoiceError& error, std::string_view host,
                                  std::string_view choice,
                                  const std::vector<DisplayInfo>& displays);

}  // namespace varelo::remote
