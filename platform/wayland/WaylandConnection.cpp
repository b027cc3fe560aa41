#include "varelo/platform/wayland/WaylandConnection.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "varelo/base/Log.h"

namespace varelo {

namespace {
constexpr Logger log{"wayland"};

}  // namespace

Result<wl_display*, std::string> WaylandConnection::openDisplay(const std::string& socket) {
    const char* named = socket.empty() ? std::getenv("WAYLAND_DISPLAY") : socket.c_str();
    if (named == nullptr || *named == '\0') {
        return fail(std::string("WAYLAND_DISPLAY is not set"));
    }
    wl_display* display = wl_display_connect(socket.empty() ? nullptr : socket.c_str());
    if (display == nullptr) {
        const int error = errno;
        return fail(std::string("no Wayland compositor at ") + named + ": " + std::strerror(error));
    }
    return display;
}

Result<std::shared_ptr<WaylandConnection>, std::string> WaylandConnection::connect(
    Executor& main, const ReadableWatchMaker& watch, const std::string& socket) {
    auto display = openDisplay(socket);
    if (!display) {
        return fail(display.error());
    }
    auto connection = std::make_shared<WaylandConnection>(Passkey{}, main, *display);
    // The globals, then whatever binding them announced (an output's name).
    if (!connection->roundtrip() || !connection->roundtrip()) {
        return fail(std::string("the Wayland compositor closed the connection at once"));
    }
    connection->watch(watch);
    return connection;
}

WaylandConnection::WaylandConnection(Passkey, Executor& main, wl_display* display)
    : main_(main), display_(display) {
    static const wl_registry_listener listener{
        .global = &WaylandConnection::onGlobal,
        .global_remove = &WaylandConnection::onGlobalRemove,
    };
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &listener, this);
}

WaylandConnection::~WaylandConnection() {
    if (readable_) {
        readable_->cancel();
        readable_.reset();
    }
    if (registry_ != nullptr) {
        wl_registry_destroy(registry_);
    }
    wl_display_disconnect(display_);
}

std::optional<WaylandGlobal> WaylandConnection::global(std::string_view interface) const {
    const auto found = std::find_if(globals_.begin(), globals_.end(), [&](const WaylandGlobal& g) {
        return g.interface == interface;
    });
    if (found == globals_.end()) {
        return std::nullopt;
    }
    return *found;
}

void* WaylandConnection::bind(const wl_interface& interface, std::uint32_t wanted,
                              std::uint32_t minimum) {
    const auto offered = global(interface.name);
    if (!offered || offered->version < minimum) {
        return nullptr;
    }
    return bind(*offered, interface, wanted);
}

void* WaylandConnection::bind(const WaylandGlobal& global, const wl_interface& interface,
                              std::uint32_t wanted) {
    const std::uint32_t version =
        std::min({wanted, global.version, static_cast<std::uint32_t>(interface.version)});
    return wl_registry_bind(registry_, global.name, &interface, version);
}

void WaylandConnection::addObserver(std::weak_ptr<WaylandGlobalObserver> observer) {
    observers_.push_back(std::move(observer));
}

template <typename Notify>
void WaylandConnection::notifyObservers(Notify notify) {
    // An observer may add another while it is told.
    auto observers = observers_;
    for (const auto& weak : observers) {
        if (auto observer = weak.lock()) {
            notify(*observer);
        }
    }
    std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
}

void WaylandConnection::onGlobal(void* data, wl_registry*, std::uint32_t name,
                                 const char* interface, std::uint32_t version) {
    auto* self = static_cast<WaylandConnection*>(data);
    self->globals_.push_back({name, interface, version});
    if (self->started_) {
        const WaylandGlobal added = self->globals_.back();
        self->notifyObservers([&](WaylandGlobalObserver& o) { o.globalAdded(added); });
    }
}

void WaylandConnection::onGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    auto* self = static_cast<WaylandConnection*>(data);
    const auto found = std::find_if(self->globals_.begin(), self->globals_.end(),
                                    [&](const WaylandGlobal& g) { return g.name == name; });
    if (found == self->globals_.end()) {
        return;
    }
    const WaylandGlobal removed = *found;
    self->globals_.erase(found);
    self->notifyObservers([&](WaylandGlobalObserver& o) { o.globalRemoved(removed); });
}

void WaylandConnection::flush() {
    if (lost_) {
        return;
    }
    // A full socket (EAGAIN) keeps the rest for the next flush.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
        markLost("the connection to the compositor broke");
    }
}

bool WaylandConnection::roundtrip() {
    if (lost_) {
        return false;
    }
    if (wl_display_roundtrip(display_) < 0) {
        markLost("the compositor closed the connection");
        return false;
    }
    return true;
}

void WaylandConnection::watch(const ReadableWatchMaker& maker) {
    started_ = true;
    readable_ = maker(wl_display_get_fd(display_));
    waitForEvents();
}

void WaylandConnection::waitForEvents() {
    if (lost_ || !readable_) {
        return;
    }
    // Events a round trip read but left queued, then what they asked.
    if (wl_display_dispatch_pending(display_) < 0) {
        markLost("the compositor ended the connection");
        return;
    }
    flush();
    if (lost_) {
        return;
    }
    readable_->wait([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->readAndDispatch();
        }
    });
}

void WaylandConnection::readAndDispatch() {
    if (lost_) {
        return;
    }
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) {
            markLost("the compositor ended the connection");
            return;
        }
    }
    if (wl_display_read_events(display_) < 0) {
        markLost("the compositor closed the connection");
        return;
    }
    waitForEvents();
}

void WaylandConnection::markLost(const char* why) {
    if (lost_) {
        return;
    }
    lost_ = true;
    const int protocolError = wl_display_get_error(display_);
    if (protocolError != 0 && protocolError != EPIPE) {
        log.error("{} ({})", why, std::strerror(protocolError));
    } else {
        log.info("{}", why);
    }
    if (readable_) {
        readable_->cancel();
    }
    if (onLost_) {
        main_.post([weak = weak_from_this()] {
            if (auto self = weak.lock(); self && self->onLost_) {
                std::exchange(self->onLost_, nullptr)();
            }
        });
    }
}

}  // namespace varelo
