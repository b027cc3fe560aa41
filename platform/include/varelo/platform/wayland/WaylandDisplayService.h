#pragma once

// The displays of a Wayland desktop: the compositor's outputs (wl_output),
// placed and sized in its logical coordinates (zxdg_output_manager_v1).
// Each output becomes a display as an X11 monitor does (MonitorFacts.h): its
// connector name ("DP-1", "HEADLESS-2"), with the make and model the
// compositor gives, names it across restarts; the model, else the
// connector, names it for people. The main display is the one at the
// origin of the layout, else the first.
//
// Outputs that come and go (globals added and removed) and outputs that
// change (their done events) are reported on the connection's executor, a
// burst of them once. displays() reads what the compositor last said, which
// is current once its events have been dispatched; it is empty once the
// connection is lost.

#include <memory>
#include <vector>

#include "varelo/platform/DisplayService.h"
#include "varelo/platform/ScreenChangeNotifier.h"
#include "varelo/platform/wayland/WaylandConnection.h"

struct zxdg_output_manager_v1;

namespace varelo {

class WaylandDisplayService final : public DisplayService,
                                    public WaylandGlobalObserver,
                                    public std::enable_shared_from_this<WaylandDisplayService> {
    struct Passkey {};

public:
    // A compositor sends an output's changes in one batch ended by done;
    // several outputs changing (one enabled, the others moved) take a few
    // batches in quick succession.
    static constexpr Duration settleDelay = std::chrono::milliseconds(100);

    // Binds every output the connection knows and waits (one round trip)
    // until each has described itself.
    [[nodiscard]] static std::shared_ptr<WaylandDisplayService> create(
        std::shared_ptr<WaylandConnection> connection);

    WaylandDisplayService(Passkey, std::shared_ptr<WaylandConnection> connection);
    ~WaylandDisplayService() override;
    WaylandDisplayService(const WaylandDisplayService&) = delete;
    WaylandDisplayService& operator=(const WaylandDisplayService&) = delete;

    std::vector<DisplayDescription> displays() override;
    void setObserver(std::weak_ptr<ScreenChangeObserver> observer) override;

    void globalAdded(const WaylandGlobal& global) override;
    void globalRemoved(const WaylandGlobal& global) override;

    struct Output;

private:
    friend struct Output;

    void bindManager(const WaylandGlobal& global);
    void addOutput(const WaylandGlobal& global);
    void describeLogically(Output& output);
    void outputDone(Output& output);

    std::shared_ptr<WaylandConnection> connection_;
    std::shared_ptr<ScreenChangeNotifier> notifier_;
    zxdg_output_manager_v1* manager_ = nullptr;
    std::vector<std::unique_ptr<Output>> outputs_;
    // Changes are reported once the first description has been read.
    bool started_ = false;
};

}  // namespace varelo
