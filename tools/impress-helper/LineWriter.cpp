#include "LineWriter.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace varelo::impress {

void LineWriter::write(const nlohmann::json& message) {
    // Text from a document may hold what is not UTF-8 (a lone surrogate
    // converted); it is replaced, not a reason to fail.
    std::string line = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    line += '\n';
    std::lock_guard lock(mutex_);
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t count = ::write(STDOUT_FILENO, line.data() + written, line.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            // The host has gone; the UNO bridge's threads would keep exit() waiting.
            std::_Exit(0);
        }
        written += static_cast<std::size_t>(count);
    }
}

}  // namespace varelo::impress
