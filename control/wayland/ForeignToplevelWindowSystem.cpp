#include "varelo/control/ForeignToplevelWindowSystem.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "varelo/base/Log.h"
#include "varelo/platform/ValidUtf8.h"
#include "varelo/platform/wayland/WaylandConnection.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace varelo {
namespace {

constexpr Logger log{"slides"};

// Version 2 reports full screen, version 3 a toplevel's parent.
constexpr std::uint32_t managerVersion = 3;

}  // namespace

// One toplevel as announced. Events change `pending`; `done` makes it the
// reported state, which alone is answered from.
struct ForeignToplevelWindowSystem::Toplevel {
    struct State {
        std::string appId;
        std::optional<std::string> title;
        bool activated = false;
        bool fullScreen = false;
        bool minimized = false;
        // Our number for the parent toplevel, 0 for none.
        WindowId parent = 0;
    };

    ForeignToplevelWindowSystem* owner = nullptr;
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    WindowId window = 0;
    State pending;
    State reported;
    // Whether `done` came at least once.
    bool complete = false;
    // When it was last activated (ForeignToplevelWindowSystem::activations_),
    // 0 when never.
    std::uint64_t activatedAt = 0;
};

// The C listeners of the manager and of each toplevel.
class ForeignToplevelWindowSystem::Listeners {
public:
    static const zwlr_foreign_toplevel_manager_v1_listener manager;
    static const zwlr_foreign_toplevel_handle_v1_listener toplevel;

private:
    static Toplevel& of(void* data) { return *static_cast<Toplevel*>(data); }

    static void announced(void* data, zwlr_foreign_toplevel_manager_v1*,
                          zwlr_foreign_toplevel_handle_v1* handle) {
        auto& self = *static_cast<ForeignToplevelWindowSystem*>(data);
        auto added = std::make_unique<Toplevel>();
        added->owner = &self;
        added->handle = handle;
        added->window = self.nextWindow_++;
        // Added before this event returns: its first events follow at once.
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &toplevel, added.get());
        self.toplevels_.push_back(std::move(added));
    }

    static void finished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
        auto& self = *static_cast<ForeignToplevelWindowSystem*>(data);
        log.info("the compositor stopped reporting its windows");
        zwlr_foreign_toplevel_manager_v1_destroy(manager);
        self.manager_ = nullptr;
    }

    static void title(void* data, zwlr_foreign_toplevel_handle_v1*, const char* text) {
        of(data).pending.title = validUtf8(text);
    }

    static void appId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* id) {
        of(data).pending.appId = validUtf8(id);
    }

    static void output(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}

    static void state(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
        Toplevel& t = of(data);
        t.pending.activated = t.pending.fullScreen = t.pending.minimized = false;
        const std::span<const std::uint32_t> values(static_cast<const std::uint32_t*>(states->data),
                                                    states->size / sizeof(std::uint32_t));
        for (std::uint32_t value : values) {
            switch (value) {
                case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED:
                    t.pending.activated = true;
                    break;
                case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN:
                    t.pending.fullScreen = true;
                    break;
                case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED:
                    t.pending.minimized = true;
                    break;
                default:
                    break;
            }
        }
    }

    static void done(void* data, zwlr_foreign_toplevel_handle_v1*) {
        Toplevel& t = of(data);
        if (t.pending.activated && (!t.reported.activated || !t.complete)) {
            t.activatedAt = ++t.owner->activations_;
        }
        t.reported = t.pending;
        t.complete = true;
    }

    static void closed(void* data, zwlr_foreign_toplevel_handle_v1*) {
        Toplevel& t = of(data);
        t.owner->forget(t);
    }

    static void parent(void* data, zwlr_foreign_toplevel_handle_v1*,
                       zwlr_foreign_toplevel_handle_v1* handle) {
        Toplevel& t = of(data);
        t.pending.parent = 0;
        if (handle != nullptr) {
            for (const auto& other : t.owner->toplevels_) {
                if (other->handle == handle) {
                    t.pending.parent = other->window;
                }
            }
        }
    }
};

const zwlr_foreign_toplevel_manager_v1_listener ForeignToplevelWindowSystem::Listeners::manager{
    .toplevel = &Listeners::announced,
    .finished = &Listeners::finished,
};

const zwlr_foreign_toplevel_handle_v1_listener ForeignToplevelWindowSystem::Listeners::toplevel{
    .title = &Listeners::title,
    .app_id = &Listeners::appId,
    .output_enter = &Listeners::output,
    .output_leave = &Listeners::output,
    .state = &Listeners::state,
    .done = &Listeners::done,
    .closed = &Listeners::closed,
    .parent = &Listeners::parent,
};

Result<std::unique_ptr<ForeignToplevelWindowSystem>, std::string>
ForeignToplevelWindowSystem::create(std::shared_ptr<WaylandConnection> connection) {
    if (!connection || connection->lost()) {
        return fail(std::string("no connection to the Wayland compositor"));
    }
    auto* manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        connection->bind(zwlr_foreign_toplevel_manager_v1_interface, managerVersion));
    if (manager == nullptr) {
        return fail(
            std::string("the compositor does not list its windows to other programs (no "
                        "zwlr_foreign_toplevel_manager_v1)"));
    }
    std::unique_ptr<ForeignToplevelWindowSystem> windows(
        new ForeignToplevelWindowSystem(connection, manager));
    // The manager announces every open toplevel as soon as it is bound, and
    // their states follow before this round trip ends.
    if (!connection->roundtrip()) {
        return fail(std::string("the Wayland compositor closed the connection"));
    }
    return windows;
}

ForeignToplevelWindowSystem::ForeignToplevelWindowSystem(
    std::shared_ptr<WaylandConnection> connection, zwlr_foreign_toplevel_manager_v1* manager)
    : connection_(std::move(connection)), manager_(manager) {
    // At once: libwayland drops the events of an object without a listener,
    // and the manager's first events are the toplevels open now.
    zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &Listeners::manager, this);
    seat_ = static_cast<wl_seat*>(connection_->bind(wl_seat_interface, 1));
}

ForeignToplevelWindowSystem::~ForeignToplevelWindowSystem() {
    for (const auto& toplevel : toplevels_) {
        zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
    }
    if (manager_ != nullptr) {
        zwlr_foreign_toplevel_manager_v1_stop(manager_);
        zwlr_foreign_toplevel_manager_v1_destroy(manager_);
    }
    if (seat_ != nullptr) {
        wl_seat_destroy(seat_);
    }
    connection_->flush();
}

void ForeignToplevelWindowSystem::forget(Toplevel& toplevel) {
    zwlr_foreign_toplevel_handle_v1_destroy(toplevel.handle);
    for (auto& other : toplevels_) {
        if (other->pending.parent == toplevel.window) {
            other->pending.parent = 0;
        }
        if (other->reported.parent == toplevel.window) {
            other->reported.parent = 0;
        }
    }
    std::erase_if(toplevels_, [&](const auto& t) { return t.get() == &toplevel; });
}

std::vector<const ForeignToplevelWindowSystem::Toplevel*> ForeignToplevelWindowSystem::shown()
    const {
    std::vector<const Toplevel*> complete;
    if (connection_->lost()) {
        return complete;
    }
    for (const auto& toplevel : toplevels_) {
        if (toplevel->complete) {
            complete.push_back(toplevel.get());
        }
    }
    return complete;
}

bool ForeignToplevelWindowSystem::belongsTo(const Toplevel& toplevel,
                                            const RunningApplication& application) const {
    if (toplevel.reported.appId.empty()) {
        return !application.bundleIdentifier && application.window == toplevel.window;
    }
    return application.bundleIdentifier == toplevel.reported.appId;
}

RunningApplication ForeignToplevelWindowSystem::applicationOf(const Toplevel& toplevel) const {
    RunningApplication application;
    if (!toplevel.reported.appId.empty()) {
        application.bundleIdentifier = toplevel.reported.appId;
        application.localizedName = toplevel.reported.appId;
    }
    application.window = toplevel.window;
    if (const Toplevel* chosen = chosenOf(application)) {
        application.window = chosen->window;
    }
    return application;
}

const ForeignToplevelWindowSystem::Toplevel* ForeignToplevelWindowSystem::chosenOf(
    const RunningApplication& application) const {
    const Toplevel* chosen = nullptr;
    for (const Toplevel* toplevel : shown()) {
        if (!belongsTo(*toplevel, application)) {
            continue;
        }
        // The activated one, else the one activated last, else the first.
        if (chosen == nullptr || (toplevel->reported.activated && !chosen->reported.activated) ||
            (toplevel->reported.activated == chosen->reported.activated &&
             toplevel->activatedAt > chosen->activatedAt)) {
            chosen = toplevel;
        }
    }
    return chosen;
}

const ForeignToplevelWindowSystem::Toplevel* ForeignToplevelWindowSystem::active() const {
    const Toplevel* found = nullptr;
    for (const Toplevel* toplevel : shown()) {
        // One at a time as a rule; should two say so, the later activation.
        if (toplevel->reported.activated &&
            (found == nullptr || toplevel->activatedAt > found->activatedAt)) {
            found = toplevel;
        }
    }
    return found;
}

const ForeignToplevelWindowSystem::Toplevel* ForeignToplevelWindowSystem::byWindow(
    WindowId window) const {
    for (const Toplevel* toplevel : shown()) {
        if (toplevel->window == window) {
            return toplevel;
        }
    }
    return nullptr;
}

std::optional<RunningApplication> ForeignToplevelWindowSystem::frontmostApplication() {
    const Toplevel* front = active();
    if (front == nullptr) {
        return std::nullopt;
    }
    // The active toplevel is its application's chosen one.
    return applicationOf(*front);
}

std::vector<RunningApplication> ForeignToplevelWindowSystem::runningApplications() {
    std::vector<RunningApplication> running;
    for (const Toplevel* toplevel : shown()) {
        if (std::none_of(running.begin(), running.end(), [&](const RunningApplication& seen) {
                return belongsTo(*toplevel, seen);
            })) {
            running.push_back(applicationOf(*toplevel));
        }
    }
    return running;
}

bool ForeignToplevelWindowSystem::isTerminated(const RunningApplication& application) {
    return chosenOf(application) == nullptr;
}

bool ForeignToplevelWindowSystem::isActive(const RunningApplication& application) {
    const Toplevel* front = active();
    return front != nullptr && belongsTo(*front, application);
}

void ForeignToplevelWindowSystem::activate(const RunningApplication& application) {
    const Toplevel* chosen = chosenOf(application);
    if (chosen == nullptr) {
        log.debug("{} has no window left to activate",
                  application.bundleIdentifier.value_or("an application"));
        return;
    }
    if (seat_ == nullptr) {
        // A seat may come later (an input device plugged in).
        seat_ = static_cast<wl_seat*>(connection_->bind(wl_seat_interface, 1));
    }
    if (seat_ == nullptr) {
        if (!reportedNoSeat_) {
            log.error("the compositor offers no seat: windows cannot be activated");
            reportedNoSeat_ = true;
        }
        return;
    }
    zwlr_foreign_toplevel_handle_v1_activate(chosen->handle, seat_);
    connection_->flush();
}

std::optional<std::string> ForeignToplevelWindowSystem::focusedWindowTitle(
    const RunningApplication& application) {
    const Toplevel* toplevel = byWindow(application.window);
    if (toplevel == nullptr || !belongsTo(*toplevel, application)) {
        return std::nullopt;
    }
    const auto& title = toplevel->reported.title;
    return title && !title->empty() ? title : std::nullopt;
}

bool ForeignToplevelWindowSystem::isFullScreen(const RunningApplication& application) {
    // A presentation is often a toplevel of its own beside the document's.
    const auto toplevels = shown();
    return std::any_of(toplevels.begin(), toplevels.end(), [&](const Toplevel* toplevel) {
        return toplevel->reported.fullScreen && belongsTo(*toplevel, application);
    });
}

}  // namespace varelo
