#pragma once

// The one connection to the Wayland compositor that the host's Wayland
// services share (displays, key strokes, windows, the overlay, capture).
// It runs on the main executor: the compositor's events are read and
// dispatched there when the connection's descriptor is readable, so every
// listener of every object made on it runs on the main thread.
//
// It knows the compositor's globals (interface, version) as they come and
// go, binds them for the services, and says once when the compositor has
// gone. A service that makes requests outside an event call flush() after
// them (requests made inside a listener are flushed when dispatch ends).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "varelo/base/Executor.h"
#include "varelo/base/ReadableWatch.h"
#include "varelo/base/Result.h"

struct wl_display;
struct wl_registry;
struct wl_interface;

namespace varelo {

struct WaylandGlobal {
    std::uint32_t name = 0;
    std::string interface;
    std::uint32_t version = 0;
};

class WaylandGlobalObserver {
public:
    virtual ~WaylandGlobalObserver() = default;
    virtual void globalAdded(const WaylandGlobal& global) = 0;
    virtual void globalRemoved(const WaylandGlobal& global) = 0;
};

class WaylandConnection : public std::enable_shared_from_this<WaylandConnection> {
    struct Passkey {};

public:
    // Connects to the compositor WAYLAND_DISPLAY names (a socket name in
    // XDG_RUNTIME_DIR, or a full path), or to `socket` when given, and reads
    // its globals with one round trip. The error says why there is none.
    [[nodiscard]] static Result<std::shared_ptr<WaylandConnection>, std::string> connect(
        Executor& main, const ReadableWatchMaker& watch, const std::string& socket = {});

    // The bare display connection that connect() starts from, for a caller
    // that only looks (the backend choice's probe); the error says why there
    // is none. The caller disconnects it.
    [[nodiscard]] static Result<wl_display*, std::string> openDisplay(const std::string& socket);

    WaylandConnection(Passkey, Executor& main, wl_display* display);
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    [[nodiscard]] wl_display* display() const { return display_; }
    [[nodiscard]] Executor& executor() const { return main_; }

    // The globals the compositor offers now, in the order it announced them.
    [[nodiscard]] const std::vector<WaylandGlobal>& globals() const { return globals_; }
    [[nodiscard]] std::optional<WaylandGlobal> global(std::string_view interface) const;
    [[nodiscard]] bool offers(std::string_view interface) const {
        return global(interface).has_value();
    }

    // Binds the first global of the interface at the lower of `wanted` and
    // the version offered; null when there is none, or it is older than
    // `minimum`. The caller owns the proxy and destroys it.
    [[nodiscard]] void* bind(const wl_interface& interface, std::uint32_t wanted,
                             std::uint32_t minimum = 1);
    // Binds the global of that name (one of several wl_outputs, say).
    [[nodiscard]] void* bind(const WaylandGlobal& global, const wl_interface& interface,
                             std::uint32_t wanted);

    // Hears of globals added and removed after connect(); held weakly.
    void addObserver(std::weak_ptr<WaylandGlobalObserver> observer);

    // Called once, on the main executor, when the compositor has gone or
    // the connection broke; every proxy is dead from then on.
    void setOnLost(std::function<void()> lost) { onLost_ = std::move(lost); }
    [[nodiscard]] bool lost() const { return lost_; }

    // Sends the requests made so far.
    void flush();
    // Sends the requests made so far and waits until the compositor has
    // handled them, dispatching what comes meanwhile. Blocks: for start-up
    // and tests. False when the connection is lost.
    bool roundtrip();

    // Starts reading the compositor's events on the main loop (connect()
    // does this).
    void watch(const ReadableWatchMaker& maker);

private:
    static void onGlobal(void* data, wl_registry* registry, std::uint32_t name,
                         const char* interface, std::uint32_t version);
    static void onGlobalRemove(void* data, wl_registry* registry, std::uint32_t name);
    void readAndDispatch();
    void waitForEvents();
    void markLost(const char* why);
    template <typename Notify>
    void notifyObservers(Notify notify);

    Executor& main_;
    wl_display* display_;
    wl_registry* registry_ = nullptr;
    std::vector<WaylandGlobal> globals_;
    std::vector<std::weak_ptr<WaylandGlobalObserver>> observers_;
    std::unique_ptr<ReadableWatch> readable_;
    std::function<void()> onLost_;
    bool lost_ = false;
    bool started_ = false;
};

}  // namespace varelo
