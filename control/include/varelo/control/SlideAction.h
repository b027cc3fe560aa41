#pragma once

// What a slide command means for one application: key strokes to post; a
// command for the application's bridge, with what to do instead when no
// bridge reaches it or the bridge fails; nothing, because the application
// is already where the command would take it; or nothing at all, because
// the command means nothing to it.

#include <optional>
#include <utility>
#include <vector>

#include "varelo/control/KeyStroke.h"
#include "varelo/control/PresentationBridge.h"

namespace varelo {

class SlideAction {
public:
    enum class Kind { keys, bridge, alreadyDone, unsupported };

    [[nodiscard]] static SlideAction keys(std::vector<KeyStroke> strokes) {
        return SlideAction(Kind::keys, std::nullopt, Kind::keys, std::move(strokes));
    }
    // The fallback is what `fallback` does without a bridge.
    [[nodiscard]] static SlideAction bridge(PresentationBridge::Command command,
                                            const SlideAction& fallback) {
        return SlideAction(Kind::bridge, command, fallback.fallbackKind_, fallback.strokes_);
    }
    [[nodiscard]] static SlideAction alreadyDone() {
        return SlideAction(Kind::alreadyDone, std::nullopt, Kind::alreadyDone, {});
    }
    [[nodiscard]] static SlideAction unsupported() {
        return SlideAction(Kind::unsupported, std::nullopt, Kind::unsupported, {});
    }

    [[nodiscard]] Kind kind() const { return kind_; }
    // The bridge's command; none unless the kind is `bridge`.
    [[nodiscard]] const std::optional<PresentationBridge::Command>& command() const {
        return command_;
    }
    // What to do without a bridge: for `bridge` its fallback, for every
    // other kind the action itself.
    [[nodiscard]] SlideAction withoutBridge() const {
        return SlideAction(fallbackKind_, std::nullopt, fallbackKind_, strokes_);
    }
    // The strokes to post: for `keys` the action itself, for `bridge` its
    // fallback's; empty otherwise.
    [[nodiscard]] const std::vector<KeyStroke>& strokes() const { return strokes_; }

    bool operator==(const SlideAction&) const = default;

private:
    SlideAction(Kind kind, std::optional<PresentationBridge::Command> command, Kind fallbackKind,
                std::vector<KeyStroke> strokes)
        : kind_(kind),
          command_(command),
          fallbackKind_(fallbackKind),
          strokes_(std::move(strokes)) {}

    Kind kind_;
    std::optional<PresentationBridge::Command> command_;
    Kind fallbackKind_;  // the kind itself, unless it is `bridge`
    std::vector<KeyStroke> strokes_;
};

}  // namespace varelo
