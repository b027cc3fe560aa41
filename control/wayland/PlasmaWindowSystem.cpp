#include "varelo/control/PlasmaWindowSystem.h"

#include <wayland-client.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "plasma-window-management-client-protocol.h"
#include "varelo/base/Log.h"
#include "varelo/platform/ValidUtf8.h"
#include "varelo/platform/wayland/WaylandConnection.h"

namespace varelo {
namespace {

constexpr Logger log{"slides"};

// Version 13 brought windows named by uuid, and 12 the stacking order by
// them; 16 is the newest this program knows the events of.
constexpr std::uint32_t minimumVersion = 13;
constexpr std::uint32_t newestVersion = 16;

std::string textOf(const char* text) {
    return text == nullptr ? std::string() : validUtf8(text);
}

}  // namespace

struct PlasmaWindowSystem::Window {
    PlasmaWindowSystem* owner = nullptr;
    org_kde_plasma_window* proxy = nullptr;
    WindowId id = 0;
    std::string uuid;
    std::string appId;
    std::string title;
    std::optional<std::int32_t> pid;
    std::uint32_t state = 0;
    bool ready = false;

    [[nodiscard]] bool has(std::uint32_t flag) const { return (state & flag) != 0; }
};

// The listeners of the manager and of each window: they keep the state as
// KWin reports it.
struct PlasmaWindowSystem::Events {
    static PlasmaWindowSystem& system(void* data) {
        return *static_cast<PlasmaWindowSystem*>(data);
    }
    static Window& window(void* data) { return *static_cast<Window*>(data); }

    static void showDesktopChanged(void*, org_kde_plasma_window_management*, std::uint32_t) {}
    // The deprecated announcement by number; window_with_uuid follows it.
    static void windowById(void*, org_kde_plasma_window_management*, std::uint32_t) {}
    static void stackingById(void*, org_kde_plasma_window_management*, wl_array*) {}
    static void stackingByUuid(void* data, org_kde_plasma_window_management*, const char* uuids) {
        auto& self = system(data);
        self.stacking_.clear();
        std::string_view rest = uuids == nullptr ? "" : uuids;
        while (!rest.empty()) {
            const auto end = rest.find(';');
            if (end != 0) {
                self.stacking_.emplace_back(rest.substr(0, end));
            }
            rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
        }
    }
    static void windowWithUuid(void* data, org_kde_plasma_window_management*, std::uint32_t id,
                               const char* uuid) {
        system(data).addWindow(id, uuid);
    }

    static void titleChanged(void* data, org_kde_plasma_window*, const char* title) {
        window(data).title = textOf(title);
    }
    static void appIdChanged(void* data, org_kde_plasma_window*, const char* appId) {
        window(data).appId = textOf(appId);
    }
    static void stateChanged(void* data, org_kde_plasma_window*, std::uint32_t flags) {
        window(data).state = flags;
    }
    static void pidChanged(void* data, org_kde_plasma_window*, std::uint32_t pid) {
        // KWin says 0 for a window it knows no process of.
        window(data).pid = pid == 0 ? std::nullopt : std::optional(static_cast<std::int32_t>(pid));
    }
    static void initialState(void* data, org_kde_plasma_window*) { window(data).ready = true; }
    static void unmapped(void* data, org_kde_plasma_window*) {
        Window& gone = window(data);
        gone.owner->removeWindow(gone);
    }

    static void ignoreInt(void*, org_kde_plasma_window*, std::int32_t) {}
    static void ignoreText(void*, org_kde_plasma_window*, const char*) {}
    static void ignoreNothing(void*, org_kde_plasma_window*) {}
    static void ignoreParent(void*, org_kde_plasma_window*, org_kde_plasma_window*) {}
    static void ignoreGeometry(void*, org_kde_plasma_window*, std::int32_t, std::int32_t,
                               std::uint32_t, std::uint32_t) {}
    static void ignoreMenu(void*, org_kde_plasma_window*, const char*, const char*) {}

    static constexpr org_kde_plasma_window_management_listener manager{
        .show_desktop_changed = showDesktopChanged,
        .window = windowById,
        .stacking_order_changed = stackingById,
        .stacking_order_uuid_changed = stackingByUuid,
        .window_with_uuid = windowWithUuid,
    };
    // Every event of the newest version bound has its function: libwayland
    // calls whatever is there.
    static constexpr org_kde_plasma_window_listener window_{
        .title_changed = titleChanged,
        .app_id_changed = appIdChanged,
        .state_changed = stateChanged,
        .virtual_desktop_changed = ignoreInt,
        .themed_icon_name_changed = ignoreText,
        .unmapped = unmapped,
        .initial_state = initialState,
        .parent_window = ignoreParent,
        .geometry = ignoreGeometry,
        .icon_changed = ignoreNothing,
        .pid_changed = pidChanged,
        .virtual_desktop_entered = ignoreText,
        .virtual_desktop_left = ignoreText,
        .application_menu = ignoreMenu,
        .activity_entered = ignoreText,
        .activity_left = ignoreText,
        .resource_name_changed = ignoreText,
    };
};

PlasmaWindowSystem::PlasmaWindowSystem(std::shared_ptr<WaylandConnection> connection)
    : connection_(std::move(connection)) {
    if (!connection_->lost()) {
        manager_ = static_cast<org_kde_plasma_window_management*>(connection_->bind(
            org_kde_plasma_window_management_interface, newestVersion, minimumVersion));
    }
    if (manager_ == nullptr) {
        log.error(
            "KWin shows this program no windows (org_kde_plasma_window_management {} or "
            "later is not granted); slide commands go to no particular program",
            minimumVersion);
        return;
    }
    // Its listener at once: KWin announces every window right after the bind.
    org_kde_plasma_window_management_add_listener(manager_, &Events::manager, this);
    // The announcements, then each window's description.
    connection_->roundtrip();
    connection_->roundtrip();
}

PlasmaWindowSystem::~PlasmaWindowSystem() {
    for (const auto& window : windows_) {
        org_kde_plasma_window_destroy(window->proxy);
    }
    if (manager_ != nullptr) {
        org_kde_plasma_window_management_destroy(manager_);
    }
    connection_->flush();
}

bool PlasmaWindowSystem::available() const {
    return manager_ != nullptr && !connection_->lost();
}

void PlasmaWindowSystem::addWindow(std::uint32_t, const char* uuid) {
    if (uuid == nullptr) {
        return;
    }
    auto window = std::make_unique<Window>();
    window->owner = this;
    window->id = nextId_++;
    window->uuid = textOf(uuid);
    window->proxy = org_kde_plasma_window_management_get_window_by_uuid(manager_, uuid);
    org_kde_plasma_window_add_listener(window->proxy, &Events::window_, window.get());
    windows_.push_back(std::move(window));
}

void PlasmaWindowSystem::removeWindow(const Window& window) {
    org_kde_plasma_window_destroy(window.proxy);
    std::erase_if(windows_, [&](const auto& kept) { return kept.get() == &window; });
}

std::vector<const PlasmaWindowSystem::Window*> PlasmaWindowSystem::readyWindows() const {
    std::vector<const Window*> ready;
    if (!available()) {
        return ready;
    }
    for (const auto& window : windows_) {
        if (window->ready) {
            ready.push_back(window.get());
        }
    }
    return ready;
}

const PlasmaWindowSystem::Window* PlasmaWindowSystem::activeWindow() const {
    const Window* active = nullptr;
    for (const Window* window : readyWindows()) {
        // Of two that both claim it for a moment, the upper.
        if (window->has(ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE) &&
            (active == nullptr || stackingRank(*window) > stackingRank(*active))) {
            active = window;
        }
    }
    return active;
}

std::size_t PlasmaWindowSystem::stackingRank(const Window& window) const {
    const auto found = std::find(stacking_.begin(), stacking_.end(), window.uuid);
    return found == stacking_.end() ? 0 : static_cast<std::size_t>(found - stacking_.begin()) + 1;
}

RunningApplication PlasmaWindowSystem::describe(const Window& window) const {
    RunningApplication application;
    if (!window.appId.empty()) {
        application.bundleIdentifier = window.appId;
        application.localizedName = window.appId;
    }
    application.processIdentifier = window.pid;
    application.window = window.id;
    return application;
}

bool PlasmaWindowSystem::belongsTo(const Window& window,
                                   const RunningApplication& application) const {
    return describe(window).sameApplication(application);
}

const PlasmaWindowSystem::Window* PlasmaWindowSystem::windowFor(
    const RunningApplication& application) const {
    const Window* active = activeWindow();
    if (active != nullptr && belongsTo(*active, application)) {
        return active;
    }
    const Window* topmost = nullptr;
    for (const Window* window : readyWindows()) {
        if (!belongsTo(*window, application)) {
            continue;
        }
        if (window->id == application.window) {
            return window;
        }
        if (topmost == nullptr || stackingRank(*window) >= stackingRank(*topmost)) {
            topmost = window;
        }
    }
    return topmost;
}

std::optional<RunningApplication> PlasmaWindowSystem::frontmostApplication() {
    const Window* active = activeWindow();
    if (active == nullptr) {
        return std::nullopt;
    }
    return describe(*active);
}

std::vector<RunningApplication> PlasmaWindowSystem::runningApplications() {
    // Each application's first window in mapping order gives its place; its
    // topmost window stands for it.
    std::vector<RunningApplication> applications;
    std::vector<const Window*> standing;
    for (const Window* window : readyWindows()) {
        const RunningApplication described = describe(*window);
        const auto known =
            std::find_if(applications.begin(), applications.end(),
                         [&](const RunningApplication& a) { return a.sameApplication(described); });
        if (known == applications.end()) {
            applications.push_back(described);
            standing.push_back(window);
            continue;
        }
        const auto index = static_cast<std::size_t>(known - applications.begin());
        if (stackingRank(*window) >= stackingRank(*standing[index])) {
            standing[index] = window;
            *known = described;
        }
    }
    return applications;
}

bool PlasmaWindowSystem::isTerminated(const RunningApplication& application) {
    const auto windows = readyWindows();
    return std::none_of(windows.begin(), windows.end(),
                        [&](const Window* window) { return belongsTo(*window, application); });
}

bool PlasmaWindowSystem::isActive(const RunningApplication& application) {
    const Window* active = activeWindow();
    return active != nullptr && belongsTo(*active, application);
}

void PlasmaWindowSystem::activate(const RunningApplication& application) {
    const Window* window = windowFor(application);
    if (window == nullptr) {
        return;
    }
    org_kde_plasma_window_set_state(window->proxy,
                                    ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE |
                                        ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED,
                                    ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE);
    connection_->flush();
}

std::optional<std::string> PlasmaWindowSystem::focusedWindowTitle(
    const RunningApplication& application) {
    const Window* window = windowFor(application);
    if (window == nullptr || window->title.empty()) {
        return std::nullopt;
    }
    return window->title;
}

bool PlasmaWindowSystem::isFullScreen(const RunningApplication& application) {
    const auto windows = readyWindows();
    return std::any_of(windows.begin(), windows.end(), [&](const Window* window) {
        return belongsTo(*window, application) &&
               window->has(ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_FULLSCREEN);
    });
}

}  // namespace varelo
