#pragma once

// How far apart two words are for someone typing: the number of letters
// inserted, deleted, replaced or swapped with their neighbour that turn
// one into the other ("stauts" is one away from "status").

#include <cstddef>
#include <string_view>

namespace varelo::remote {

[[nodiscard]] std::size_t editDistance(std::string_view a, std::string_view b);

}  // namespace varelo::remote
