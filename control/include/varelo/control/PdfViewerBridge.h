#pragma once

// The way into the PDF viewers that answer on the session bus: Zathura and
// Okular (BusViewer, one piece for each). The viewer is found by the
// application's window class (or app_id), and on the bus by its process id.
// Where the window system knows no process (a wlroots compositor), it is the
// viewer's only instance on the bus, or among several the one whose open
// document the window's title names (Zathura's `filename`, Okular's
// currentDocument); with none to tell apart the viewer is not reached and
// its keys serve. Each call
// waits callTimeout at most, on an executor of the bridge's own, over one
// connection to the session bus opened on the first call and again after it
// broke. Answers come on the main executor.
//
// Neither viewer says on the bus whether a presentation plays, nor tells
// when a page turns: `playing` is whether a window of the viewer is full
// screen (WindowSystem::isFullScreen; both present full screen), and the
// monitor polls. Okular's presentation starts and ends over the bus;
// Zathura's does not, so those commands are refused and its keys do them.
//
// Where no window can be seen at all (GNOME), the viewer reached is the one
// instance of Zathura or Okular on the bus, found by its name, by process
// id; with several there is no telling which one shows the presentation,
// and none is reached. The bus is looked at in the background, at most once
// a lookInterval, as the driver asks.
//
// Evince and Atril give neither page nor count on the bus, and qpdfview no
// count (and a name only when started with --unique): their keys are their
// way in.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "varelo/base/Executor.h"
#include "varelo/control/PresentationBridge.h"
#include "varelo/control/WindowSystem.h"

namespace varelo {

class BusViewer;
class SerialExecutor;
class SessionBus;

class PdfViewerBridge final : public PresentationBridge,
                              public std::enable_shared_from_this<PdfViewerBridge> {
public:
    static constexpr std::chrono::milliseconds defaultCallTimeout{500};
    static constexpr Duration lookInterval = std::chrono::seconds(1);

    struct Environment {
        // Where the bridge is used and answers.
        Executor& main;
        // Whether a viewer presents; asked on the main executor.
        WindowSystem& windows;
        // How long one call on the bus may take.
        std::chrono::milliseconds callTimeout = defaultCallTimeout;
    };

    static std::shared_ptr<PdfViewerBridge> create(Environment environment);
    ~PdfViewerBridge() override;
    PdfViewerBridge(const PdfViewerBridge&) = delete;
    PdfViewerBridge& operator=(const PdfViewerBridge&) = delete;

    [[nodiscard]] bool handles(const RunningApplication& application) const override;
    [[nodiscard]] std::optional<RunningApplication> reachableApplication() override;
    void read(const RunningApplication& application, ReadingHandler done) override;
    void perform(const RunningApplication& application, Command command,
                 CommandHandler done) override;
    // Neither viewer tells of a change: the handler is never called.
    void setOnChanged(std::function<void()> handler) override;

private:
    explicit PdfViewerBridge(Environment environment);

    // What finds an application's viewer on the bus, read on the main
    // executor: its process, else its window's title.
    struct Where {
        std::optional<std::int32_t> processIdentifier;
        std::optional<std::string> title;
    };

    // The viewer the application is, or null.
    [[nodiscard]] const BusViewer* viewerOf(const RunningApplication& application) const;
    [[nodiscard]] Where whereIs(const RunningApplication& application) const;
    // The one viewer instance on the bus; none when there is none, or more.
    [[nodiscard]] static Result<std::optional<RunningApplication>, Error> soleInstance(
        SessionBus& bus, const std::vector<std::unique_ptr<BusViewer>>& viewers);
    [[nodiscard]] static Result<std::string, Error> findName(SessionBus& bus,
                                                             const BusViewer& viewer,
                                                             const Where& where);
    // Runs the work on the bridge's executor and hands its result to
    // `done` on the main one, unless the bridge is gone by then.
    template <typename Answer>
    void onBus(std::function<Answer(SessionBus&)> work, std::function<void(Answer)> done);

    Environment environment_;
    std::vector<std::unique_ptr<BusViewer>> viewers_;
    // Used only on the executor, which stops before the bus is closed.
    std::unique_ptr<SessionBus> bus_;
    std::unique_ptr<SerialExecutor> executor_;
    // What the last look at the bus found, and when it began.
    std::optional<RunningApplication> reached_;
    std::optional<TimePoint> lastLook_;
    bool looking_ = false;
};

}  // namespace varelo
