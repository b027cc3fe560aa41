#pragma once

// One request of the host, as a line of JSON on standard input:
//   {"id":7,"op":"read"}
//   {"id":8,"op":"goTo","slide":3}
// where op is read, startFromFirst, startFromCurrent, next, previous, first,
// last, goTo or end.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varelo::impress {

struct HelperRequest {
    std::int64_t id = 0;
    std::string op;
    // The slide to go to, from 1; only for goTo.
    std::int64_t slide = 0;
};

// The request on the line; none when it is not one (the host then gets no
// answer to it, and its time-out tells).
[[nodiscard]] std::optional<HelperRequest> parseRequest(std::string_view line);

}  // namespace varelo::impress
