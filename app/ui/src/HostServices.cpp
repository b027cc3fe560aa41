/*
 * Gathers the services that tie Varelo to the desktop it runs on and hands them to the app model
 * as one environment. The constructor chooses the keychain, connects to Wayland or uses X11, adds
 * the screen cast permission where capture needs it, and last sets up the bridges to PDF viewers
 * and Impress; later steps use what earlier ones stored, so their order matters. Some parts are
 * passed on by reference, so this object has to outlive the model made from it. Keychain work runs
 * on keychainQueue_ and the remote server on serverQueue_.
 */
#include "varelo/ui/HostServices.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "varelo/base/Log.h"
#include "varelo/base/Version.h"
#include "varelo/control/DesktopSlideDriver.h"
#include "varelo/control/EwmhWindowSystem.h"
#include "varelo/control/FakeInputKeyPoster.h"
#include "varelo/control/ForeignToplevelWindowSystem.h"
#include "varelo/control/HelperLocation.h"
#include "varelo/control/ImpressBridge.h"
#include "varelo/control/NoWindowSystem.h"
#include "varelo/control/PdfViewerBridge.h"
#include "varelo/control/PlasmaWindowSystem.h"
#include "varelo/control/PollingPresentationMonitor.h"
#include "varelo/control/PortalKeyPoster.h"
#include "varelo/control/VirtualKeyboardKeyPoster.h"
#include "varelo/control/XTestKeyPoster.h"
#include "varelo/overlay/ScreenCastPermissions.h"
#include "varelo/platform/ComputerName.h"
#include "varelo/platform/KeychainChoice.h"
#include "varelo/platform/LibreOfficeUserProfile.h"
#include "varelo/platform/X11DisplayService.h"
#include "varelo/platform/X11PermissionService.h"
#include "varelo/platform/XdgAutostartLoginItem.h"
#include "varelo/platform/portal/DesktopPortal.h"
#include "varelo/platform/portal/KeychainRestoreTokens.h"
#include "varelo/platform/portal/PortalPermissionService.h"
#include "varelo/platform/wayland/WaylandDisplayService.h"
#include "varelo/platform/wayland/WaylandPermissionService.h"
#include "varelo/ui/NoKeyPoster.h"

namespace varelo {

namespace {
constexpr Logger log{"host"};

// The name of LibreOffice's pipe: "varelo", unless VARELO_LIBREOFFICE_PIPE
// names another (tests run LibreOffices side by side, each on a pipe of its
// own). Only a plain name is taken: it becomes part of a path in /tmp.
std::string libreOfficePipeName() {
    const char* chosen = std::getenv("VARELO_LIBREOFFICE_PIPE");
    if (chosen == nullptr) {
        return "varelo";
    }
    // A variable that is set but empty is refused like any other bad name. The dots need a test of
    // their own: "." and ".." hold only allowed characters, yet in a path they mean directories.
    // So "test-2" passes, while "a/b" fails at its slash.
    const std::string_view name(chosen);
    const bool plain =
        !name.empty() && name.size() <= 64 && name != "." && name != ".." &&
        std::all_of(name.begin(), name.end(), [](char c) {
            // isalnum is undefined for negative values other than EOF, which a plain char can
            // hold; the cast keeps the argument in range.
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
        });
    if (!plain) {
        log.error(
            "VARELO_LIBREOFFICE_PIPE is not a plain name; LibreOffice's pipe \"varelo\" is used");
        return "varelo";
    }
    return std::string(name);
}
}  // namespace

HostServices::HostServices(Executor& main, const ReadableWatchMaker& watch, DesktopBackend backend,
                           std::optional<std::uint16_t> port)
    : main_(main),
      backend_(std::move(backend)),
      port_(port),
      settings_(std::make_shared<FileSettingsStore>(FileSettingsStore::defaultPath())) {
    // Before the display server's services: the desktop portal's keys keep
    // their permission in the keychain.
    KeychainChoice choice = chooseKeychain();
    keychain_ = std::move(choice.keychain);
    keychainNotice_ = std::move(choice.notice);
    // The X11 test below is a separate if and not an else: a failed connection replaces backend_,
    // and the new value has to be looked at again.
    if (backend_.server == DisplayServer::wayland) {
        auto connection = WaylandConnection::connect(main_, watch);
        if (connection) {
            useWayland(std::move(*connection));
        } else {
            log.error("{}; X11 is used", connection.error());
            backend_ = DesktopBackend{.fallback = connection.error() + "; X11 is used"};
        }
    }
    if (backend_.server == DisplayServer::x11) {
        useX11();
    }
    // Runs before backend_ is logged, because useScreenCast takes capture off the list of missing
    // abilities when the portal can provide it. wayland_ is set only by useWayland, so X11 skips
    // this.
    if (wayland_) {
        useScreenCast();
    }
    for (const auto& line : describeForLog(backend_)) {
        log.info("{}", line);
    }
    // The PDF viewer bridge is given *windows_, so the window system must have been chosen by now.
    // The Impress bridge is optional: without its helper, bridges_ lacks it.
    bridges_.add(PdfViewerBridge::create({.main = main_, .windows = *windows_}));
    if (auto helper = findHelperProgram(impressHelperName)) {
        bridges_.add(ImpressBridge::create(
            {.main = main_, .helper = {std::move(*helper)}, .pipeName = libreOfficePipeName()}));
    } else {
        log.info("no {} beside varelo: Impress is driven by its keys alone", impressHelperName);
    }
}

// Fills the same four service members as useWayland does on its path. environment() dereferences
// poster_ and windows_ without a test, so both paths have to set them.
void HostServices::useX11() {
    displays_ = std::make_shared<X11DisplayService>(main_);
    permissions_ = std::make_shared<X11PermissionService>();
    poster_ = std::make_shared<XTestKeyPoster>();
    windows_ = std::make_unique<EwmhWindowSystem>();
}

// Picks the first way the compositor offers to type keys, then the first to see windows; the order
// of the tests is the preference. Both chains end in a plain else, so poster_ and windows_ are set
// whatever the compositor lacks.
void HostServices::useWayland(std::shared_ptr<WaylandConnection> connection) {
    wayland_ = std::move(connection);
    wayland_->setOnLost([] {
        log.error(
            "the Wayland compositor has gone: no displays, keys or "
            "windows until Varelo starts again");
    });
    displays_ = WaylandDisplayService::create(wayland_);
    permissions_ = std::make_shared<WaylandPermissionService>(wayland_);
    // KWin offers its fake input and window management only to the program
    // its desktop entry names, and then they are the way in that KWin meant
    // for it; wlroots compositors type through a virtual keyboard and tell of
    // their windows as foreign toplevels.
    if (wayland_->offers("org_kde_kwin_fake_input")) {
        poster_ = std::make_shared<FakeInputKeyPoster>(wayland_);
    } else if (wayland_->offers("zwp_virtual_keyboard_manager_v1")) {
        poster_ = VirtualKeyboardKeyPoster::create(wayland_);
    } else if (auto keyboard = backend_.portalKeys ? portalKeyboard() : nullptr) {
        // GNOME: keys through its portal, once the user agreed in its dialog.
        // The backend's choice found the portal offering them; it is not
        // asked that again here.
        permissions_ = std::make_shared<PortalPermissionService>(permissions_, keyboard);
        poster_ = std::make_shared<PortalKeyPoster>(keyboard);
        keyboard->resume();
    } else {
        poster_ = std::make_shared<NoKeyPoster>("the compositor offers no way to type keys");
    }
    if (wayland_->offers("org_kde_plasma_window_management")) {
        windows_ = std::make_unique<PlasmaWindowSystem>(wayland_);
    } else if (auto toplevels = ForeignToplevelWindowSystem::create(wayland_)) {
        windows_ = std::move(toplevels).value();
    } else {
        windows_ = std::make_unique<NoWindowSystem>();
    }
}

// Wraps permissions_ with consent for the desktop's screen cast when the compositor has no copying
// interface of its own. Each early return leaves permissions_, screenCast_ and backend_.missing as
// they were. It has to follow useWayland, which sets what is wrapped here.
void HostServices::useScreenCast() {
    // wlroots compositors let us copy the screen ourselves; KWin and GNOME
    // only through the portal, once their user agreed.
    if (wayland_->offers("zwlr_screencopy_manager_v1")) {
        return;
    }
    auto portal = desktopPortal();
    if (!portal) {
        log.info("no screen copy and no desktop portal: the magnifier cannot capture here");
        return;
    }
    auto consent = ScreenCastConsent::create(
        main_, std::move(portal),
        std::make_unique<KeychainRestoreTokens>(main_, keychainQueue_, keychain_,
                                                KeychainRestoreTokens::screenCastAccount,
                                                "Varelo: the desktop's screen cast permission"));
    if (consent->version() == 0) {
        log.info("the desktop portal offers no screen cast: the magnifier cannot capture here");
        return;
    }
    log.info(
        "the magnifier captures through the desktop's screen cast (version {}), once "
        "allowed",
        consent->version());
    screenCast_ = std::move(consent);
    permissions_ = std::make_shared<ScreenCastPermissions>(permissions_, screenCast_);
    // The magnifier is not lost after all: the log and the menu's small
    // print leave it out.
    std::erase(backend_.missing, WaylandAbility::capture);
}

// Null means no portal, or none with a keyboard interface; useWayland then goes on to its
// NoKeyPoster branch.
std::shared_ptr<PortalKeyboard> HostServices::portalKeyboard() {
    auto portal = desktopPortal();
    if (!portal || portal->version(std::string(PortalKeyboard::interface)) == 0) {
        return nullptr;
    }
    return PortalKeyboard::create({std::move(portal), settings_, keychain_, keychainQueue_});
}

// Keys and the screen cast share one connection, probed once: a portal that
// does not answer costs the probe's time once, not once for each.
std::shared_ptr<DesktopPortal> HostServices::desktopPortal() {
    // The flag is set before the attempt, so a failure is remembered too: portal_ stays null, and
    // the next caller gets null at once.
    if (!portalProbed_) {
        portalProbed_ = true;
        if (auto portal = DesktopPortal::connect(main_)) {
            portal_ = std::move(portal).value();
        }
    }
    return portal_;
}

// The driver, the monitor and both factories work on references to members here or to surfaces and
// capture, so all of these must live as long as the environment is in use. A second call shares
// settings, keychain, displays and permissions, but makes a driver and a monitor of its own.
AppModel::Environment HostServices::environment(OverlaySurfaceFactory& surfaces,
                                                DisplayCapture& capture,
                                                AppModel::Localizer localize) {
    AppModel::Environment environment{
        .main = main_,
        .settings = settings_,
        .keychain = keychain_,
        .keychainQueue = keychainQueue_,
        .displays = displays_,
        .permissions = permissions_,
        .loginItem = std::make_shared<XdgAutostartLoginItem>(),
        .libreOffice = std::make_shared<LibreOfficeUserProfile>(),
        .computerName = computerName(),
        .appVersion = kAppVersion,
        .driver = DesktopSlideDriver::create({main_, *windows_, *poster_, bridges_}),
        .monitor = PollingPresentationMonitor::create({main_, *windows_, bridges_}),
        .makeOverlay =
            [this, &surfaces, &capture](std::uint32_t display) {
                return OverlayController::create(main_, *displays_, surfaces, capture, display);
            },
        .makeServer =
            [this](std::string hostID, std::string hostName) {
                return RemoteServer::create(
                    std::move(hostID), std::move(hostName), port_,
                    {serverQueue_.context(), serverQueue_, main_, settings_});
            },
    };
    if (localize) {
        environment.localize = std::move(localize);
    }
    return environment;
}

// Returns nothing when the port is free, else a message for the user with the reason tryPort gave.
// The answer holds only for the moment of the test, as another program can take the port
// afterwards.
std::optional<std::string> HostServices::portRefusal(std::uint16_t port) {
    const auto free = RemoteServer::tryPort(port);
    if (free) {
        return std::nullopt;
    }
    return fmt::format(
        "varelo: cannot listen on port {}: {}. Another program may be using it: choose another "
        "port with --port, or leave --port out and Varelo takes the port it had last time, or "
        "any free one.",
        port, free.error());
}

// Drops the server on its own queue and blocks until that is done, which is why the lambda may use
// locals by reference. A job on serverQueue_ must not call this, since it would block the queue it
// waits for. reset() gives up only the reference held here; the server lives on if the caller kept
// another.
void HostServices::closeServer(std::shared_ptr<RemoteServer> server) {
    std::promise<void> closed;
    serverQueue_.post([&server, &closed] {
        server.reset();
        closed.set_value();
    });
    closed.get_future().wait();
}

// Gives keychain jobs already queued, such as a permission being saved, up to keychainQuitPatience
// to finish: the marker posted here comes after them. The promise is shared because the job may
// still be inside set_value when the waiting side goes on.
HostServices::~HostServices() {
    auto idle = std::make_shared<std::promise<void>>();
    auto reached = idle->get_future();
    keychainQueue_.post([idle] { idle->set_value(); });
    if (reached.wait_for(keychainQuitPatience) == std::future_status::timeout) {
        log.error("the keyring does not answer; Varelo quits without waiting for it");
        // _Exit runs no destructors, so nothing waits for the stuck job. It need not flush open
        // streams either, hence the flush first, or the last log lines could be lost.
        std::fflush(nullptr);
        std::_Exit(EXIT_SUCCESS);
    }
}

}  // namespace varelo
