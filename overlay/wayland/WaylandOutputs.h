#pragma once

// The compositor's outputs as the overlay needs them: each one's connector
// name ("HDMI-A-1", "HEADLESS-1"), its place and size in the layout's logical
// coordinates, and its scale. Outputs plugged in later are bound as they
// come; one unplugged is marked gone, and the surfaces on it see that.
//
// The name comes from wl_output version 4, or from xdg-output where the
// compositor's wl_output is older. Main executor only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "varelo/platform/DisplayDescription.h"
#include "varelo/platform/wayland/WaylandConnection.h"

struct wl_output;
struct zxdg_output_v1;
struct zxdg_output_manager_v1;

namespace varelo {

struct WaylandOutput {
    WaylandOutput() = default;
    ~WaylandOutput();
    WaylandOutput(const WaylandOutput&) = delete;
    WaylandOutput& operator=(const WaylandOutput&) = delete;

    // The size the overlay takes on it: the logical size, else the mode
    // divided by the scale; empty while the compositor has said neither.
    [[nodiscard]] DisplayBounds logicalBounds() const;
    // Releases the proxies: the output was unplugged, or the list goes.
    void release();

    std::uint32_t globalName = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    std::string name;
    std::int32_t scale = 1;
    std::int32_t transform = 0;
    // From xdg-output, in the layout's logical coordinates.
    DisplayBounds logical;
    bool logicalKnown = false;
    // The current mode, in pixels before the transform.
    int modeWidth = 0;
    int modeHeight = 0;
    bool gone = false;
};

class WaylandOutputs final : public WaylandGlobalObserver,
                             public std::enable_shared_from_this<WaylandOutputs> {
    struct Passkey {};

public:
    // Binds every output the compositor offers now, and those it adds later.
    // The first facts arrive with the connection's next round trip.
    [[nodiscard]] static std::shared_ptr<WaylandOutputs> create(
        std::shared_ptr<WaylandConnection> connection);

    WaylandOutputs(Passkey, std::shared_ptr<WaylandConnection> connection);
    ~WaylandOutputs() override;
    WaylandOutputs(const WaylandOutputs&) = delete;
    WaylandOutputs& operator=(const WaylandOutputs&) = delete;

    // The output showing the display: the one on its connector; without a
    // connector name (or none by that name), the one at its place and size;
    // else the only output there is. Null when none fits.
    [[nodiscard]] std::shared_ptr<WaylandOutput> find(const DisplayDescription& display) const;
    [[nodiscard]] const std::vector<std::shared_ptr<WaylandOutput>>& all() const {
        return outputs_;
    }

    void globalAdded(const WaylandGlobal& global) override;
    void globalRemoved(const WaylandGlobal& global) override;

private:
    void add(const WaylandGlobal& global);
    void watchXdg(WaylandOutput& output);

    std::shared_ptr<WaylandConnection> connection_;
    zxdg_output_manager_v1* xdgManager_ = nullptr;
    std::vector<std::shared_ptr<WaylandOutput>> outputs_;
};

}  // namespace varelo
