#include "HoldInput.h"

namespace varelo::remote {

HoldInput::HoldInput(std::shared_ptr<InputReader> input, bool terminal)
    : input_(std::move(input)), terminal_(terminal) {}

void HoldInput::start(std::function<void()> release) {
    input_->start(
        [release, terminal = terminal_](std::string_view bytes) {
            if (terminal && bytes.find('\n') != std::string_view::npos) {
                release();
            }
        },
        release);
}

void HoldInput::stop() {
    input_->stop();
}

}  // namespace varelo::remote
