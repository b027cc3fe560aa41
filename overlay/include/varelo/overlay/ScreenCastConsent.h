#pragma once

// The user's consent to the desktop's screen cast
// (org.freedesktop.portal.ScreenCast), and the cast it opens: the way to
// capture the screen on desktops whose compositor lets no program copy it
// directly (KWin, GNOME).
//
// Consent is only ever asked for by ask(), which the permission card, the
// welcome window's step and "Check Again" call: it opens a session
// (CreateSession, SelectSources for one monitor without the pointer, Start,
// which shows the desktop's dialog). Every capture reads a stream of its own
// from the granted session (OpenPipeWireRemote): a person is asked once.
// The session stays open while a capture reads it. When the last one is
// done and a kept token can open the session again without a dialog, it is
// closed, so that the desktop stops showing that the screen is shared; the
// next capture opens it again with the token. Without a token it stays open
// for the rest of the run, since opening it again would ask the user.
//
// Where the portal's ScreenCast is version 4 or later, the consent also
// persists (persist_mode 2): the restore token that Start answers is kept
// as a secret through the TokenStore, never logged, and a later run opens
// its session with it, without a dialog, when the first lens comes. A token
// the desktop no longer takes is forgotten: from ask(), the user is then
// asked once more without it; from a lens, the phone hears that the
// permission is missing and nobody is asked.
//
// A session the desktop closes (its user stopped the sharing) is consent
// withdrawn: refused, and its token forgotten.
//
// Used from the main executor only; answers come there.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "varelo/base/Executor.h"
#include "varelo/base/Result.h"
#include "varelo/platform/DisplayDescription.h"
#include "varelo/platform/PermissionService.h"
#include "varelo/platform/portal/KeychainRestoreTokens.h"

namespace sdbus {
class IProxy;
}

namespace varelo {

class DesktopPortal;
class PortalSession;

// One stream of a started cast: a PipeWire node, and the area of the
// desktop it shows where the desktop says.
struct CastStream {
    std::uint32_t node = 0;
    std::optional<DisplayBounds> bounds;
};

// A connection to PipeWire on which the cast's nodes can be read, and the
// streams; the descriptor is the receiver's to close. The session stays
// open while the lease is held (dropped on any thread).
struct CastRemote {
    int fd = -1;
    std::vector<CastStream> streams;
    std::shared_ptr<void> lease;
};

class ScreenCastConsent : public std::enable_shared_from_this<ScreenCastConsent> {
    struct Passkey {};

public:
    static constexpr const char* interface = "org.freedesktop.portal.ScreenCast";
    // The first version that persists consent across runs.
    static constexpr std::uint32_t persistingVersion = 4;

    // `portal` may be null: then nothing can be cast (unavailable). The
    // token store's answer sets the state soon after.
    [[nodiscard]] static std::shared_ptr<ScreenCastConsent> create(
        Executor& main, std::shared_ptr<DesktopPortal> portal,
        std::unique_ptr<RestoreTokenStore> tokens);
    ScreenCastConsent(Passkey, Executor& main, std::shared_ptr<DesktopPortal> portal,
                      std::unique_ptr<RestoreTokenStore> tokens);
    ~ScreenCastConsent();
    ScreenCastConsent(const ScreenCastConsent&) = delete;
    ScreenCastConsent& operator=(const ScreenCastConsent&) = delete;

    // granted while a session is open or a kept token can open one.
    [[nodiscard]] PermissionState state() const;
    // Asks the user in the desktop's dialog, unless a session is open or
    // being opened; returns at once.
    void ask();

    // A connection to the cast of the open session, opening the session
    // with the kept token first when none is open. Never shows a dialog of
    // its own: without consent it fails.
    using Opened = std::function<void(Result<CastRemote, std::string>)>;
    void open(Opened done);

    // The interface's version, for the log (0: none).
    [[nodiscard]] std::uint32_t version() const { return version_; }

private:
    enum class Purpose { ask, restore };
    struct Attempt;

    void begin(Purpose purpose, std::optional<std::string> token);
    void sessionCreated(std::shared_ptr<Attempt> attempt, std::string handle);
    void sourcesSelected(std::shared_ptr<Attempt> attempt);
    void started(std::shared_ptr<Attempt> attempt, std::vector<CastStream> streams,
                 std::optional<std::string> token);
    void failed(std::shared_ptr<Attempt> attempt, PermissionState state, std::string why);
    void openRemote(Opened done);
    [[nodiscard]] std::shared_ptr<void> lease();
    // A capture is done with the session (or never got to read it).
    void readerGone();
    void closedByDesktop();
    void answerWaiting(const Result<void, std::string>& outcome);

    Executor& main_;
    std::shared_ptr<DesktopPortal> portal_;
    std::unique_ptr<RestoreTokenStore> tokens_;
    std::uint32_t version_ = 0;
    std::unique_ptr<sdbus::IProxy> remoteProxy_;

    bool tokenLoaded_ = false;
    std::optional<std::string> token_;
    std::shared_ptr<Attempt> attempt_;
    std::shared_ptr<PortalSession> session_;
    std::vector<CastStream> streams_;
    // What the user last said; notAsked until then.
    PermissionState answered_ = PermissionState::notAsked;
    // Captures waiting for the session being opened.
    std::vector<Opened> waiting_;
    // Captures reading the session, or being connected to it.
    int readers_ = 0;
};

}  // namespace varelo
