#pragma once

// Key strokes where the host has no way to post them: each is dropped, and
// the log says so the first time.

#include <string>

#include "varelo/control/KeyPoster.h"

namespace varelo {

class NoKeyPoster final : public KeyPoster {
public:
    // `why` ends the log line: "no way to post keys: <why>".
    explicit NoKeyPoster(std::string why) : why_(std::move(why)) {}

    void postKeyStrokes(std::span<const KeyStroke> strokes) override;

private:
    std::string why_;
    bool said_ = false;
};

}  // namespace varelo
