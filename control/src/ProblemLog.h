#pragma once

// Logs each distinct problem once: a problem repeated on every poll or
// every command is logged the first time only, until something else
// happens (another problem, or none).

#include <optional>
#include <string>

#include "varelo/base/Log.h"

namespace varelo {

class ProblemLog {
public:
    explicit ProblemLog(const Logger& log) : log_(log) {}

    // The latest outcome: a problem, or none when all went well.
    void note(std::optional<std::string> problem) {
        if (problem && problem != last_) {
            log_.info("{}", *problem);
        }
        last_ = std::move(problem);
    }

private:
    const Logger& log_;
    std::optional<std::string> last_;
};

}  // namespace varelo
