#pragma once

// Standard output, one JSON message a line, written whole from any thread:
// the main loop answers there while LibreOffice's listeners report changes
// from the UNO bridge's threads.

#include <mutex>
#include <nlohmann/json.hpp>

namespace varelo::impress {

class LineWriter {
public:
    // Ends the program when the host no longer reads.
    void write(const nlohmann::json& message);

private:
    std::mutex mutex_;
};

}  // namespace varelo::impress
