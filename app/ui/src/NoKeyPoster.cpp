#include "varelo/ui/NoKeyPoster.h"

#include "varelo/base/Log.h"

namespace varelo {
namespace {
constexpr Logger log{"keys"};
}  // namespace

void NoKeyPoster::postKeyStrokes(std::span<const KeyStroke> strokes) {
    if (strokes.empty() || said_) {
        return;
    }
    said_ = true;
    log.error("no way to post keys: {}", why_);
}

}  // namespace varelo
