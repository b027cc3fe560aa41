#include "varelo/platform/portal/PortalKeyboard.h"

#include <sdbus-c++/sdbus-c++.h>

#include <utility>

#include "varelo/base/Log.h"
#include "varelo/platform/SettingsKeys.h"

namespace varelo {
namespace {

constexpr Logger log{"portal"};
constexpr std::uint32_t keyboardDevice = 1;
// Kept until the user takes the permission back (RemoteDesktop version 2).
constexpr std::uint32_t persistUntilRevoked = 2;
constexpr std::string_view tokenLabel = "Varelo: permission to press keys";

std::string_view wordFor(PortalResponse response) {
    switch (response) {
        case PortalResponse::granted:
            return "granted";
        case PortalResponse::cancelled:
            return "refused by the user";
        case PortalResponse::failed:
            return "failed";
    }
    return "";
}

template <typename T>
std::optional<T> resultOf(const PortalOptions& results, const std::string& key) {
    const auto found = results.find(key);
    if (found == results.end() || !found->second.containsValueOfType<T>()) {
        return std::nullopt;
    }
    return found->second.get<T>();
}

}  // namespace

std::shared_ptr<PortalKeyboard> PortalKeyboard::create(Services services) {
    return std::make_shared<PortalKeyboard>(Passkey{}, std::move(services));
}

PortalKeyboard::PortalKeyboard(Passkey, Services services) : services_(std::move(services)) {
    if (services_.keychain) {
        tokens_ = std::make_unique<KeychainRestoreTokens>(
            services_.portal->executor(), services_.keychainQueue, services_.keychain,
            keychainAccount, tokenLabel);
    }
}

PortalKeyboard::~PortalKeyboard() = default;

bool PortalKeyboard::persists() {
    return services_.portal->version(std::string(interface)) >= 2;
}

void PortalKeyboard::resume() {
    const bool allowedBefore = services_.settings->boolean(settings::portalKeysAllowed);
    if (!persists() || !tokens_) {
        if (allowedBefore) {
            log.info("keys were turned on before; the desktop is asked again (it keeps nothing)");
            ask(std::nullopt);
        }
        return;
    }
    // The token is read on the keychain queue: a keyring may take its time.
    setState(PermissionState::asking);
    tokens_->load([weak = weak_from_this(), allowedBefore](std::optional<std::string> token) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        if (token || allowedBefore) {
            self->ask(std::move(token));
        } else {
            self->setState(PermissionState::notAsked);
        }
    });
}

void PortalKeyboard::request() {
    const PermissionState now = state();
    if (now == PermissionState::granted || now == PermissionState::asking) {
        return;
    }
    ask(std::nullopt);
}

void PortalKeyboard::ask(std::optional<std::string> token) {
    if (session_) {
        session_->close();
        session_.reset();
    }
    sentToken_ = token.has_value();
    pendingToken_ = std::move(token);
    setState(PermissionState::asking);
    PortalOptions options{{"session_handle_token", sdbus::Variant(services_.portal->newToken())}};
    services_.portal->request(std::string(interface), "CreateSession", {}, std::move(options),
                              [weak = weak_from_this()](DesktopPortal::Answer answer) {
                                  if (auto self = weak.lock()) {
                                      self->created(std::move(answer));
                                  }
                              });
}

void PortalKeyboard::created(DesktopPortal::Answer answer) {
    if (answer.response != PortalResponse::granted) {
        notGranted(answer.response, "CreateSession");
        return;
    }
    auto handle = resultOf<std::string>(answer.results, "session_handle");
    if (!handle) {
        handle = resultOf<sdbus::ObjectPath>(answer.results, "session_handle");
    }
    if (!handle || handle->empty()) {
        log.error("the desktop portal made a session without saying where");
        notGranted(PortalResponse::failed, "CreateSession");
        return;
    }
    session_ = PortalSession::attach(services_.portal, *handle, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->withdrawn();
        }
    });
    PortalOptions options{{"types", sdbus::Variant(keyboardDevice)}};
    if (persists()) {
        options["persist_mode"] = sdbus::Variant(persistUntilRevoked);
        if (pendingToken_) {
            options["restore_token"] = sdbus::Variant(*pendingToken_);
        }
    }
    pendingToken_.reset();
    const sdbus::ObjectPath path(*handle);
    services_.portal->request(
        std::string(interface), "SelectDevices", [path](sdbus::MethodCall& call) { call << path; },
        std::move(options),
        [weak = weak_from_this()](DesktopPortal::Answer selected) {
            if (auto self = weak.lock()) {
                self->selected(std::move(selected));
            }
        });
}

void PortalKeyboard::selected(DesktopPortal::Answer answer) {
    if (answer.response != PortalResponse::granted || !session_) {
        notGranted(answer.response, "SelectDevices");
        return;
    }
    const sdbus::ObjectPath path(session_->handle());
    // No parent window: the dialog is the desktop's own, over everything.
    services_.portal->request(
        std::string(interface), "Start",
        [path](sdbus::MethodCall& call) { call << path << std::string(); }, {},
        [weak = weak_from_this()](DesktopPortal::Answer started) {
            if (auto self = weak.lock()) {
                self->started(std::move(started));
            }
        });
}

void PortalKeyboard::started(DesktopPortal::Answer answer) {
    if (answer.response != PortalResponse::granted || !session_) {
        notGranted(answer.response, "Start");
        return;
    }
    const auto devices = resultOf<std::uint32_t>(answer.results, "devices").value_or(0);
    if ((devices & keyboardDevice) == 0) {
        log.error("the desktop started the session without the keyboard");
        notGranted(PortalResponse::cancelled, "Start");
        return;
    }
    if (const auto token = resultOf<std::string>(answer.results, "restore_token")) {
        keepToken(*token);
    }
    sentToken_ = false;
    rememberAllowed(true);
    log.info("the desktop lets Varelo press keys (through its portal's permission)");
    setState(PermissionState::granted);
}

void PortalKeyboard::notGranted(PortalResponse response, std::string_view step) {
    if (session_) {
        session_->close();
        session_.reset();
    }
    if (sentToken_) {
        log.info("the desktop did not take the permission it gave before ({} {}); asking again",
                 step, wordFor(response));
        forgetToken();
        ask(std::nullopt);
        return;
    }
    log.info("keys through the desktop portal: {} {}", step, wordFor(response));
    if (response == PortalResponse::cancelled) {
        rememberAllowed(false);
    }
    setState(PermissionState::refused);
}

void PortalKeyboard::withdrawn() {
    session_.reset();
    log.info("the desktop took back the permission to press keys");
    rememberAllowed(false);
    forgetToken();
    setState(PermissionState::refused);
}

bool PortalKeyboard::press(std::uint32_t keysym, bool down) {
    if (state() != PermissionState::granted || !session_ || !session_->isOpen()) {
        return false;
    }
    keys_.push_back({keysym, down});
    if (!keyInFlight_) {
        sendNextKey();
    }
    return true;
}

void PortalKeyboard::sendNextKey() {
    if (keys_.empty() || !session_ || !session_->isOpen()) {
        keys_.clear();
        keyInFlight_ = false;
        return;
    }
    const Key key = keys_.front();
    keys_.pop_front();
    keyInFlight_ = true;
    const sdbus::ObjectPath path(session_->handle());
    services_.portal->send(
        std::string(interface), "NotifyKeyboardKeysym",
        [&](sdbus::MethodCall& call) {
            call << path << PortalOptions{} << static_cast<std::int32_t>(key.keysym)
                 << static_cast<std::uint32_t>(key.down ? 1 : 0);
        },
        [weak = weak_from_this()](bool) {
            if (auto self = weak.lock()) {
                self->sendNextKey();
            }
        });
}

void PortalKeyboard::setState(PermissionState state) {
    if (state_.exchange(state) != state && onChanged_) {
        onChanged_();
    }
}

void PortalKeyboard::rememberAllowed(bool allowed) {
    if (services_.settings->boolean(settings::portalKeysAllowed) == allowed) {
        return;
    }
    if (!services_.settings->setBoolean(settings::portalKeysAllowed, allowed)) {
        log.error("could not save that keys are turned {}", allowed ? "on" : "off");
    }
}

void PortalKeyboard::keepToken(const std::string& token) {
    if (tokens_) {
        tokens_->save(token);
    }
}

void PortalKeyboard::forgetToken() {
    if (tokens_ && persists()) {
        tokens_->forget();
    }
}

}  // namespace varelo
