#include "varelo/overlay/ScreenCastConsent.h"

#include <sdbus-c++/sdbus-c++.h>
#include <unistd.h>

#include "varelo/base/Log.h"
#include "varelo/platform/portal/DesktopPortal.h"
#include "varelo/platform/portal/PortalSession.h"

namespace varelo {
namespace {

constexpr Logger log{"magnifier"};

// SelectSources' choices: monitors only, one of them, the pointer left
// out (the lens is drawn where it is), and consent kept until revoked.
constexpr std::uint32_t monitorSource = 1;
constexpr std::uint32_t hiddenCursor = 1;
constexpr std::uint32_t persistUntilRevoked = 2;

using StreamEntry = sdbus::Struct<std::uint32_t, std::map<std::string, sdbus::Variant>>;
using Pair = sdbus::Struct<std::int32_t, std::int32_t>;

std::optional<std::string> textOf(const PortalOptions& results, const std::string& key) {
    const auto found = results.find(key);
    if (found == results.end()) {
        return std::nullopt;
    }
    try {
        if (found->second.peekValueType() == "o") {
            return std::string(found->second.get<sdbus::ObjectPath>());
        }
        return found->second.get<std::string>();
    } catch (const sdbus::Error&) {
        return std::nullopt;
    }
}

std::optional<Pair> pairOf(const std::map<std::string, sdbus::Variant>& properties,
                           const std::string& key) {
    const auto found = properties.find(key);
    if (found == properties.end()) {
        return std::nullopt;
    }
    try {
        return found->second.get<Pair>();
    } catch (const sdbus::Error&) {
        return std::nullopt;
    }
}

std::vector<CastStream> streamsOf(const PortalOptions& results) {
    std::vector<CastStream> streams;
    const auto found = results.find("streams");
    if (found == results.end()) {
        return streams;
    }
    try {
        for (const auto& entry : found->second.get<std::vector<StreamEntry>>()) {
            CastStream stream{.node = entry.get<0>(), .bounds = std::nullopt};
            const auto position = pairOf(entry.get<1>(), "position");
            const auto size = pairOf(entry.get<1>(), "size");
            if (position && size) {
                stream.bounds = DisplayBounds{position->get<0>(), position->get<1>(),
                                              size->get<0>(), size->get<1>()};
            }
            streams.push_back(stream);
        }
    } catch (const sdbus::Error& error) {
        log.error("the screen cast's streams are malformed: {}", error.getMessage());
        streams.clear();
    }
    return streams;
}

}  // namespace

// One opening of a session, from CreateSession to Start's answer.
struct ScreenCastConsent::Attempt {
    Purpose purpose;
    std::optional<std::string> token;
    std::shared_ptr<PortalSession> session;
};

std::shared_ptr<ScreenCastConsent> ScreenCastConsent::create(
    Executor& main, std::shared_ptr<DesktopPortal> portal,
    std::unique_ptr<RestoreTokenStore> tokens) {
    auto consent =
        std::make_shared<ScreenCastConsent>(Passkey{}, main, std::move(portal), std::move(tokens));
    if (consent->version_ >= persistingVersion && consent->tokens_) {
        consent->tokens_->load([weak = consent->weak_from_this()](auto token) {
            if (auto self = weak.lock()) {
                self->tokenLoaded_ = true;
                if (!self->token_) {
                    self->token_ = std::move(token);
                }
            }
        });
    } else {
        consent->tokenLoaded_ = true;
    }
    return consent;
}

ScreenCastConsent::ScreenCastConsent(Passkey, Executor& main, std::shared_ptr<DesktopPortal> portal,
                                     std::unique_ptr<RestoreTokenStore> tokens)
    : main_(main),
      portal_(std::move(portal)),
      tokens_(std::move(tokens)),
      version_(portal_ ? portal_->version(interface) : 0) {}

ScreenCastConsent::~ScreenCastConsent() = default;

PermissionState ScreenCastConsent::state() const {
    if (version_ == 0) {
        return PermissionState::unavailable;
    }
    if (attempt_ && attempt_->purpose == Purpose::ask) {
        return PermissionState::asking;
    }
    if ((session_ && session_->isOpen()) || token_) {
        return PermissionState::granted;
    }
    return answered_ == PermissionState::granted ? PermissionState::notAsked : answered_;
}

void ScreenCastConsent::ask() {
    if (version_ == 0 || (session_ && session_->isOpen())) {
        return;
    }
    if (attempt_) {
        attempt_->purpose = Purpose::ask;  // the user is waiting for it now
        return;
    }
    begin(Purpose::ask, token_);
}

void ScreenCastConsent::open(Opened done) {
    if (session_ && session_->isOpen()) {
        openRemote(std::move(done));
        return;
    }
    if (attempt_) {
        waiting_.push_back(std::move(done));
        return;
    }
    if (version_ == 0 || !token_) {
        // Answered from a later turn, as every other answer is.
        main_.post([done = std::move(done), none = version_ == 0] {
            done(fail(std::string(none ? "the desktop offers no screen cast"
                                       : "the screen cast is not allowed yet")));
        });
        return;
    }
    waiting_.push_back(std::move(done));
    begin(Purpose::restore, token_);
}

// CreateSession → SelectSources → Start ------------------------------------

void ScreenCastConsent::begin(Purpose purpose, std::optional<std::string> token) {
    auto attempt = std::make_shared<Attempt>(Attempt{purpose, std::move(token), nullptr});
    attempt_ = attempt;
    session_.reset();
    streams_.clear();
    PortalOptions options;
    options["session_handle_token"] = sdbus::Variant(portal_->newToken());
    portal_->request(interface, "CreateSession", {}, std::move(options),
                     [weak = weak_from_this(), attempt](DesktopPortal::Answer answer) {
                         auto self = weak.lock();
                         if (!self || self->attempt_ != attempt) {
                             return;
                         }
                         const auto handle = textOf(answer.results, "session_handle");
                         if (answer.response != PortalResponse::granted || !handle) {
                             self->failed(attempt, PermissionState::notAsked,
                                          "the desktop would not open a screen-cast session");
                             return;
                         }
                         self->sessionCreated(attempt, *handle);
                     });
}

void ScreenCastConsent::sessionCreated(std::shared_ptr<Attempt> attempt, std::string handle) {
    // The session's callback holds neither the attempt nor the session, which
    // hold it: the open session is known by its handle.
    attempt->session = PortalSession::attach(
        portal_, handle,
        [weak = weak_from_this(), opening = std::weak_ptr<Attempt>(attempt), handle] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            if (self->attempt_ && self->attempt_ == opening.lock()) {
                self->failed(self->attempt_, PermissionState::refused,
                             "the desktop closed the screen cast while it was being set up");
            } else if (self->session_ && self->session_->handle() == handle) {
                self->closedByDesktop();
            }
        });
    PortalOptions options;
    options["types"] = sdbus::Variant(monitorSource);
    options["multiple"] = sdbus::Variant(false);
    options["cursor_mode"] = sdbus::Variant(hiddenCursor);
    if (version_ >= persistingVersion) {
        options["persist_mode"] = sdbus::Variant(persistUntilRevoked);
        if (attempt->token) {
            options["restore_token"] = sdbus::Variant(*attempt->token);
        }
    }
    portal_->request(
        interface, "SelectSources",
        [handle](sdbus::MethodCall& call) { call << sdbus::ObjectPath(handle); },
        std::move(options),
        [weak = weak_from_this(), attempt](DesktopPortal::Answer answer) {
            auto self = weak.lock();
            if (!self || self->attempt_ != attempt) {
                return;
            }
            if (answer.response != PortalResponse::granted) {
                self->failed(attempt, PermissionState::notAsked,
                             "the desktop would not offer its monitors to cast");
                return;
            }
            self->sourcesSelected(attempt);
        });
}

void ScreenCastConsent::sourcesSelected(std::shared_ptr<Attempt> attempt) {
    const std::string handle = attempt->session->handle();
    portal_->request(
        interface, "Start",
        [handle](sdbus::MethodCall& call) {
            call << sdbus::ObjectPath(handle) << std::string();  // no parent window
        },
        {},
        [weak = weak_from_this(), attempt](DesktopPortal::Answer answer) {
            auto self = weak.lock();
            if (!self || self->attempt_ != attempt) {
                return;
            }
            if (answer.response == PortalResponse::granted) {
                self->started(attempt, streamsOf(answer.results),
                              textOf(answer.results, "restore_token"));
                return;
            }
            const bool saidNo = answer.response == PortalResponse::cancelled;
            self->failed(attempt, saidNo ? PermissionState::refused : PermissionState::notAsked,
                         saidNo ? "the user did not allow the screen cast"
                                : "the desktop could not start the screen cast");
        });
}

void ScreenCastConsent::started(std::shared_ptr<Attempt> attempt, std::vector<CastStream> streams,
                                std::optional<std::string> token) {
    if (streams.empty()) {
        failed(attempt, PermissionState::notAsked, "the screen cast started without a stream");
        return;
    }
    attempt_.reset();
    session_ = attempt->session;
    streams_ = std::move(streams);
    answered_ = PermissionState::granted;
    log.info("the desktop allows the screen cast ({} stream{})", streams_.size(),
             streams_.size() == 1 ? "" : "s");
    if (token && version_ >= persistingVersion) {
        token_ = token;
        if (tokens_) {
            tokens_->save(std::move(*token));
        }
    }
    answerWaiting({});
}

void ScreenCastConsent::failed(std::shared_ptr<Attempt> attempt, PermissionState state,
                               std::string why) {
    attempt_.reset();
    if (attempt->session) {
        attempt->session->close();
    }
    log.error("screen cast: {}", why);
    if (attempt->token) {
        // The desktop no longer takes the kept consent.
        token_.reset();
        if (tokens_) {
            tokens_->forget();
        }
        if (attempt->purpose == Purpose::ask) {
            begin(Purpose::ask, std::nullopt);  // once more, without the token
            return;
        }
    }
    answered_ = state;
    answerWaiting(fail(std::move(why)));
}

void ScreenCastConsent::closedByDesktop() {
    session_.reset();
    streams_.clear();
    answered_ = PermissionState::refused;
    if (token_) {
        token_.reset();
        if (tokens_) {
            tokens_->forget();
        }
    }
    log.info("the desktop ended the screen cast: the magnifier needs to be allowed again");
}

void ScreenCastConsent::answerWaiting(const Result<void, std::string>& outcome) {
    auto waiting = std::exchange(waiting_, {});
    for (auto& done : waiting) {
        if (outcome) {
            openRemote(std::move(done));
        } else {
            done(fail(outcome.error()));
        }
    }
}

// OpenPipeWireRemote ---------------------------------------------------------

void ScreenCastConsent::openRemote(Opened done) {
    ++readers_;  // until its lease goes, or at once when it fails
    auto shared = std::make_shared<Opened>(std::move(done));
    const auto answer = [main = &main_, weak = weak_from_this(),
                         shared](Result<int, std::string> remote) {
        main->post([weak, shared, remote = std::move(remote)] {
            auto self = weak.lock();
            if (!self) {
                if (remote) {
                    close(remote.value());
                }
                return;
            }
            if (!remote) {
                self->readerGone();
                (*shared)(fail(remote.error()));
                return;
            }
            (*shared)(CastRemote{remote.value(), self->streams_, self->lease()});
        });
    };
    try {
        if (!remoteProxy_) {
            remoteProxy_ =
                sdbus::createProxy(portal_->connection(), std::string(DesktopPortal::busName),
                                   std::string(DesktopPortal::objectPath));
            remoteProxy_->finishRegistration();
        }
        auto call = remoteProxy_->createMethodCall(interface, "OpenPipeWireRemote");
        call << sdbus::ObjectPath(session_->handle()) << PortalOptions{};
        remoteProxy_->callMethod(
            call,
            [answer](sdbus::MethodReply& reply, const sdbus::Error* error) {
                if (error != nullptr) {
                    answer(
                        fail("the desktop would not connect us to the cast: " + error->getName()));
                    return;
                }
                sdbus::UnixFd fd;
                reply >> fd;
                answer(fd.release());
            },
            std::chrono::microseconds(std::chrono::seconds(5)));
    } catch (const sdbus::Error& error) {
        answer(fail("the desktop would not connect us to the cast: " + error.getMessage()));
    }
}

// Readers --------------------------------------------------------------------

std::shared_ptr<void> ScreenCastConsent::lease() {
    // Dropped wherever the capture ends, told here on the main executor.
    return std::shared_ptr<void>(nullptr, [main = &main_, weak = weak_from_this()](void*) {
        main->post([weak] {
            if (auto self = weak.lock()) {
                self->readerGone();
            }
        });
    });
}

void ScreenCastConsent::readerGone() {
    if (--readers_ > 0 || !session_ || !session_->isOpen() || !token_ || attempt_) {
        return;
    }
    log.info("the magnifier is done: the screen cast ends until the next lens");
    session_->close();
    session_.reset();
    streams_.clear();
}

}  // namespace varelo
