#include "varelo/control/EwmhWindowSystem.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "varelo/base/Log.h"
#include "varelo/control/AppDetection.h"
#include "varelo/platform/ValidUtf8.h"
#include "varelo/platform/x11/X11Connection.h"

namespace varelo {
namespace {

constexpr Logger log{"slides"};

// Property values are short: 16 KiB of 32-bit words is more than any title
// or window list here has.
constexpr std::uint32_t propertyWords = 4096;

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// ISO 8859-1, the encoding of STRING properties, to UTF-8.
std::string latin1ToUtf8(std::span<const unsigned char> text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

// The XCB connection and the questions asked over it. Requests are sent
// together and their replies read afterwards, so that a question about
// several properties, or several windows, costs one round trip. Errors come
// back as values: a window that is gone answers "gone", and a lost server
// leaves the connection broken, to be opened again.
class EwmhWindowSystem::Connection {
public:
    enum class Atom {
        activeWindow,
        clientList,
        clientListStacking,
        pid,
        name,
        utf8String,
        compoundText,
        clock,
        state,
        fullScreen,
    };

    // A window as the window system describes it; none when it is gone.
    using Described = std::optional<RunningApplication>;

    static std::unique_ptr<Connection> open(const std::string& displayName) {
        auto x11 = X11Connection::open(displayName);
        if (!x11) {
            return nullptr;
        }
        auto connection = std::unique_ptr<Connection>(new Connection(std::move(x11)));
        if (connection->lost()) {
            return nullptr;
        }
        return connection;
    }

    bool lost() const { return x11_->broken(); }

    // The window manager's active window. Kept from one question to the next
    // and forgotten when the root window says it changed, so a command sent
    // to the program in front costs no round trip.
    xcb_window_t activeWindow() {
        readEvents();
        if (!active_) {
            const auto reply = property(request(root_, atom(Atom::activeWindow), XCB_ATOM_WINDOW));
            const auto windows = windowsIn(reply.get());
            active_ = windows.empty() ? XCB_NONE : windows.front();
        }
        return *active_;
    }

    // The active window's application, kept while the window stays active,
    // keeps its class and process, and exists.
    Described describeActive(xcb_window_t window) {
        readEvents();
        if (front_ && front_->first == window) {
            return front_->second;
        }
        // Watched before it is asked about, so that a change in between is
        // not missed.
        const std::uint32_t events =
            XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &events);
        Described described = describe(window);
        forgetFront();
        if (described) {
            front_.emplace(window, described);
        }
        return described;
    }

    void forgetFront() {
        front_.reset();
        frontTitle_.reset();
    }

    // Mapping order, and bottom to top (the mapping order where the window
    // manager keeps no stacking list).
    std::pair<std::vector<xcb_window_t>, std::vector<xcb_window_t>> clientsAndStacking() {
        const auto clients = request(root_, atom(Atom::clientList), XCB_ATOM_WINDOW);
        const auto stacking = request(root_, atom(Atom::clientListStacking), XCB_ATOM_WINDOW);
        auto mapped = windowsIn(property(clients).get());
        auto stacked = windowsIn(property(stacking).get());
        if (stacked.empty()) {
            stacked = mapped;
        }
        return {std::move(mapped), std::move(stacked)};
    }

    std::vector<xcb_window_t> clients() {
        return windowsIn(property(request(root_, atom(Atom::clientList), XCB_ATOM_WINDOW)).get());
    }

    // Each window's application, asked all at once.
    std::vector<Described> describe(std::span<const xcb_window_t> windows) {
        struct Asked {
            xcb_get_property_cookie_t pid;
            xcb_get_property_cookie_t windowClass;
        };
        std::vector<Asked> asked;
        asked.reserve(windows.size());
        for (xcb_window_t window : windows) {
            asked.push_back({request(window, atom(Atom::pid), XCB_ATOM_CARDINAL),
                             request(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)});
        }
        std::vector<Described> described;
        described.reserve(windows.size());
        for (std::size_t i = 0; i < windows.size(); ++i) {
            bool gone = false;
            const auto pid = property(asked[i].pid, &gone);
            const auto windowClass = property(asked[i].windowClass, &gone);
            if (gone) {
                described.emplace_back(std::nullopt);
                continue;
            }
            RunningApplication application;
            application.window = windows[i];
            if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4) {
                application.processIdentifier =
                    *static_cast<const std::int32_t*>(xcb_get_property_value(pid.get()));
            }
            if (windowClass && windowClass->format == 8) {
                // "instance\0class\0"
                const std::string_view value(
                    static_cast<const char*>(xcb_get_property_value(windowClass.get())),
                    static_cast<std::size_t>(xcb_get_property_value_length(windowClass.get())));
                const std::string_view instance = value.substr(0, value.find('\0'));
                std::string_view className;
                if (instance.size() < value.size()) {
                    className = value.substr(instance.size() + 1);
                    className = className.substr(0, className.find('\0'));
                }
                std::string identity =
                    applicationIdentity(validUtf8(instance), validUtf8(className));
                if (!identity.empty()) {
                    application.localizedName = identity;
                    application.bundleIdentifier = std::move(identity);
                }
            }
            described.emplace_back(std::move(application));
        }
        return described;
    }

    Described describe(xcb_window_t window) { return describe(std::span(&window, 1)).front(); }

    bool belongsTo(xcb_window_t window, const RunningApplication& application) {
        const Described described = describe(window);
        return described && described->sameApplication(application);
    }

    std::optional<std::string> title(xcb_window_t window) {
        const auto netName = request(window, atom(Atom::name), atom(Atom::utf8String));
        const auto name = request(window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY);
        const auto utf8 = property(netName);
        const auto legacy = property(name);
        if (utf8 && utf8->format == 8) {
            return validUtf8(text(*utf8));
        }
        if (!legacy || legacy->format != 8) {
            return std::nullopt;
        }
        const std::string_view value = text(*legacy);
        if (legacy->type == atom(Atom::utf8String)) {
            return validUtf8(value);
        }
        // STRING is ISO 8859-1; so is COMPOUND_TEXT until an escape sequence
        // switches to another character set, which old programs alone use.
        if (legacy->type == XCB_ATOM_STRING ||
            (legacy->type == atom(Atom::compoundText) && value.find('\x1b') == value.npos)) {
            return latin1ToUtf8(
                {reinterpret_cast<const unsigned char*>(value.data()), value.size()});
        }
        return std::nullopt;
    }

    // Whether any of the windows is in the full-screen state, asked all at
    // once.
    bool anyFullScreen(std::span<const xcb_window_t> windows) {
        std::vector<xcb_get_property_cookie_t> asked;
        asked.reserve(windows.size());
        for (xcb_window_t window : windows) {
            asked.push_back(request(window, atom(Atom::state), XCB_ATOM_ATOM));
        }
        bool found = false;
        for (const auto& cookie : asked) {
            // Every reply is read, so that none is left behind.
            const auto reply = property(cookie);
            if (reply && reply->format == 32) {
                const auto* states =
                    static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
                const auto count =
                    static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / 4;
                found = found ||
                        std::find(states, states + count, atom(Atom::fullScreen)) != states + count;
            }
        }
        return found;
    }

    // A window's title; the active window's is kept until it changes, as a
    // browser is told apart by its title on every command.
    std::optional<std::string> titleOf(xcb_window_t window) {
        readEvents();
        if (front_ && front_->first == window) {
            if (!frontTitle_) {
                frontTitle_ = title(window);
            }
            return *frontTitle_;
        }
        return title(window);
    }

    // Asks the window manager to activate the window, as a pager does.
    void activate(xcb_window_t window) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom(Atom::activeWindow);
        event.data.data32[0] = 2;  // source: a pager, on the user's behalf
        event.data.data32[1] = serverTime();
        event.data.data32[2] = activeWindow();
        xcb_send_event(c_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(c_);
    }

private:
    explicit Connection(std::unique_ptr<X11Connection> x11)
        : x11_(std::move(x11)), c_(x11_->get()), root_(x11_->root()) {
        constexpr std::array<std::string_view, 10> names{"_NET_ACTIVE_WINDOW",
                                                         "_NET_CLIENT_LIST",
                                                         "_NET_CLIENT_LIST_STACKING",
                                                         "_NET_WM_PID",
                                                         "_NET_WM_NAME",
                                                         "UTF8_STRING",
                                                         "COMPOUND_TEXT",
                                                         "VARELO_TIME",
                                                         "_NET_WM_STATE",
                                                         "_NET_WM_STATE_FULLSCREEN"};
        std::array<xcb_intern_atom_cookie_t, names.size()> cookies{};
        for (std::size_t i = 0; i < names.size(); ++i) {
            cookies[i] = xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(names[i].size()),
                                         names[i].data());
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            const Reply<xcb_intern_atom_reply_t> reply(
                xcb_intern_atom_reply(c_, cookies[i], nullptr));
            atoms_[i] = reply ? reply->atom : XCB_NONE;
        }

        // A window of our own, never mapped, whose property changes tell
        // the server's current time.
        clock_ = xcb_generate_id(c_);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // The root window's changes tell when the active window changes.
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &events);
        xcb_create_window(c_, 0, clock_, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        xcb_flush(c_);
    }

    xcb_atom_t atom(Atom which) const { return atoms_[static_cast<std::size_t>(which)]; }

    xcb_get_property_cookie_t request(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
        return xcb_get_property(c_, 0, window, name, type, 0, propertyWords);
    }

    // The reply; none when the property is not set, is of another type, or
    // the window is gone (then `gone` is set).
    Reply<xcb_get_property_reply_t> property(xcb_get_property_cookie_t cookie,
                                             bool* gone = nullptr) {
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c_, cookie, &error));
        if (error != nullptr) {
            if (gone != nullptr && error->error_code == XCB_WINDOW) {
                *gone = true;
            }
            std::free(error);
            return nullptr;
        }
        if (!reply || reply->type == XCB_NONE) {
            return nullptr;
        }
        return reply;
    }

    static std::vector<xcb_window_t> windowsIn(const xcb_get_property_reply_t* reply) {
        if (reply == nullptr || reply->format != 32) {
            return {};
        }
        const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply)) / 4;
        return std::vector<xcb_window_t>(windows, windows + count);
    }

    static std::string_view text(const xcb_get_property_reply_t& reply) {
        return {static_cast<const char*>(xcb_get_property_value(&reply)),
                static_cast<std::size_t>(xcb_get_property_value_length(&reply))};
    }

    // The server's time now: a property change on our own window comes back
    // as an event that carries it. CurrentTime if none comes.
    xcb_timestamp_t serverTime() {
        xcb_change_property(c_, XCB_PROP_MODE_APPEND, clock_, atom(Atom::clock), XCB_ATOM_CARDINAL,
                            32, 0, nullptr);
        // Its event is queued by the time this reply arrives.
        const Reply<xcb_get_input_focus_reply_t> sync(
            xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        xcb_timestamp_t time = XCB_CURRENT_TIME;
        readEvents([&](const xcb_property_notify_event_t& change) {
            if (change.window == clock_) {
                time = change.time;
            }
        });
        return time;
    }

    // Takes in what the server has told since the last question: changes of
    // the active window, and of the window kept as the active one.
    void readEvents(
        const std::function<void(const xcb_property_notify_event_t&)>& onProperty = {}) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            switch (event->response_type & 0x7f) {
                case XCB_PROPERTY_NOTIFY: {
                    const auto& change = *reinterpret_cast<xcb_property_notify_event_t*>(event);
                    if (change.window == root_ && change.atom == atom(Atom::activeWindow)) {
                        active_.reset();
                    } else if (front_ && change.window == front_->first) {
                        if (change.atom == atom(Atom::pid) || change.atom == XCB_ATOM_WM_CLASS) {
                            forgetFront();
                        } else if (change.atom == atom(Atom::name) ||
                                   change.atom == XCB_ATOM_WM_NAME) {
                            frontTitle_.reset();
                        }
                    }
                    if (onProperty) {
                        onProperty(change);
                    }
                    break;
                }
                case XCB_DESTROY_NOTIFY: {
                    const auto& gone = *reinterpret_cast<xcb_destroy_notify_event_t*>(event);
                    if (front_ && gone.window == front_->first) {
                        forgetFront();
                    }
                    break;
                }
                default:
                    break;
            }
            std::free(event);
        }
    }

    std::unique_ptr<X11Connection> x11_;
    xcb_connection_t* c_;
    xcb_window_t root_;
    std::array<xcb_atom_t, 10> atoms_{};
    xcb_window_t clock_ = XCB_NONE;
    // Unknown until asked, and again after each change.
    std::optional<xcb_window_t> active_;
    std::optional<std::pair<xcb_window_t, Described>> front_;
    // The kept window's title, once asked.
    std::optional<std::optional<std::string>> frontTitle_;
};

EwmhWindowSystem::EwmhWindowSystem(std::optional<std::string> displayName)
    : displayName_(displayName ? std::move(*displayName) : []() -> std::string {
          const char* name = std::getenv("DISPLAY");
          return name != nullptr ? name : "";
      }()) {}

EwmhWindowSystem::~EwmhWindowSystem() = default;

EwmhWindowSystem::Connection* EwmhWindowSystem::connection() {
    if (connection_ && connection_->lost()) {
        log.error("lost the connection to the X display {}", displayName_);
        connection_.reset();
    }
    if (!connection_) {
        connection_ = Connection::open(displayName_);
        if (!connection_) {
            if (!reportedUnavailable_) {
                log.error("no X display to find applications on ({})",
                          displayName_.empty() ? "DISPLAY not set" : displayName_);
                reportedUnavailable_ = true;
            }
            return nullptr;
        }
        if (reportedUnavailable_) {
            log.info("connected to the X display {}", displayName_);
            reportedUnavailable_ = false;
        }
    }
    return connection_.get();
}

std::optional<RunningApplication> EwmhWindowSystem::frontmostApplication() {
    Connection* c = connection();
    if (c == nullptr) {
        return std::nullopt;
    }
    const xcb_window_t active = c->activeWindow();
    if (active == XCB_NONE) {
        return std::nullopt;
    }
    // None also when the window is gone: openbox leaves a window that closed
    // while active as the active one.
    auto application = c->describeActive(active);
    return c->lost() ? std::nullopt : application;
}

std::vector<RunningApplication> EwmhWindowSystem::runningApplications() {
    Connection* c = connection();
    if (c == nullptr) {
        return {};
    }
    const auto [clients, stacking] = c->clientsAndStacking();
    const auto described = c->describe(clients);
    // In the order of their first windows...
    std::vector<RunningApplication> running;
    for (const auto& window : described) {
        if (window &&
            std::none_of(running.begin(), running.end(), [&](const RunningApplication& seen) {
                return seen.sameApplication(*window);
            })) {
            running.push_back(*window);
        }
    }
    // ...each standing for itself by its topmost window.
    std::vector<bool> placed(running.size(), false);
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
        const auto at = std::find(clients.begin(), clients.end(), *it);
        if (at == clients.end() || !described[static_cast<std::size_t>(at - clients.begin())]) {
            continue;
        }
        const RunningApplication& window =
            *described[static_cast<std::size_t>(at - clients.begin())];
        for (std::size_t i = 0; i < running.size(); ++i) {
            if (!placed[i] && running[i].sameApplication(window)) {
                running[i] = window;
                placed[i] = true;
            }
        }
    }
    return c->lost() ? std::vector<RunningApplication>{} : running;
}

bool EwmhWindowSystem::isTerminated(const RunningApplication& application) {
    Connection* c = connection();
    if (c == nullptr) {
        return true;
    }
    const std::vector<xcb_window_t> clients = c->clients();
    const auto described = c->describe(clients);
    const bool running = std::any_of(described.begin(), described.end(), [&](const auto& window) {
        return window && window->sameApplication(application);
    });
    return !running || c->lost();
}

bool EwmhWindowSystem::isActive(const RunningApplication& application) {
    Connection* c = connection();
    if (c == nullptr) {
        return false;
    }
    const xcb_window_t active = c->activeWindow();
    if (active == XCB_NONE) {
        return false;
    }
    // Its own window is the usual answer, and needs no further question.
    const bool same = active == application.window || c->belongsTo(active, application);
    return same && !c->lost();
}

void EwmhWindowSystem::activate(const RunningApplication& application) {
    Connection* c = connection();
    if (c == nullptr) {
        return;
    }
    // Its own window while that is still one of its own; else its topmost.
    const auto [clients, stacking] = c->clientsAndStacking();
    const auto described = c->describe(stacking);
    xcb_window_t chosen = XCB_NONE;
    for (std::size_t i = stacking.size(); i > 0; --i) {
        const auto& window = described[i - 1];
        if (window && window->sameApplication(application)) {
            if (chosen == XCB_NONE || stacking[i - 1] == application.window) {
                chosen = stacking[i - 1];
            }
        }
    }
    if (chosen == XCB_NONE) {
        log.debug("{} has no window left to activate",
                  application.bundleIdentifier.value_or("an application"));
        return;
    }
    c->activate(chosen);
}

std::optional<std::string> EwmhWindowSystem::focusedWindowTitle(
    const RunningApplication& application) {
    Connection* c = connection();
    if (c == nullptr) {
        return std::nullopt;
    }
    auto title = c->titleOf(static_cast<xcb_window_t>(application.window));
    return c->lost() ? std::nullopt : title;
}

bool EwmhWindowSystem::isFullScreen(const RunningApplication& application) {
    Connection* c = connection();
    if (c == nullptr) {
        return false;
    }
    // A presentation is often a window of its own beside the document's.
    const std::vector<xcb_window_t> clients = c->clients();
    const auto described = c->describe(clients);
    std::vector<xcb_window_t> own;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        if (described[i] && described[i]->sameApplication(application)) {
            own.push_back(clients[i]);
        }
    }
    const bool fullScreen = c->anyFullScreen(own);
    return fullScreen && !c->lost();
}

}  // namespace varelo
