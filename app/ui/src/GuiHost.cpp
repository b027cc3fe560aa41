/*
 * Runs the desktop program from the single-instance claim to the closing of the server. runGuiHost
 * settles the instance and the port before a QApplication exists, then builds the services, the
 * overlay and the model in turn and hands the model to Desktop. Desktop carries clicks and model
 * changes to the tray icon, the menu and the welcome window, and itself holds the model only
 * weakly. On the way out, requests from later starts are cut off first, then the windows go, then
 * the model, and the server is closed last.
 */
#include "varelo/ui/GuiHost.h"

#include <QApplication>
#include <QDesktopServices>
#include <QSystemTrayIcon>
#include <QUrl>
#include <csignal>
#include <cstdio>
#include <memory>

#include "varelo/app/AppModel.h"
#include "varelo/base/Log.h"
#include "varelo/base/Version.h"
#include "varelo/ui/DesktopOverlay.h"
#include "varelo/ui/Glyphs.h"
#include "varelo/ui/HostServices.h"
#include "varelo/ui/MenuWindow.h"
#include "varelo/ui/ModelWatch.h"
#include "varelo/ui/PairingDialog.h"
#include "varelo/ui/QtMainExecutor.h"
#include "varelo/ui/QtQuitSignals.h"
#include "varelo/ui/QtReadableWatch.h"
#include "varelo/ui/SingleInstance.h"
#include "varelo/ui/Translate.h"
#include "varelo/ui/UiTexts.h"
#include "varelo/ui/WelcomeWindow.h"

namespace varelo {
namespace {

const Logger logger{"ui"};

void openLink(const QString& link) {
    if (!QDesktopServices::openUrl(QUrl(link))) {
        logger.error("cannot open {}", link.toStdString());
    }
}

// The tray icon, its menu and the welcome window, for one model.
class Desktop {
public:
    Desktop(const std::shared_ptr<AppModel>& model, Executor& main,
            const std::optional<std::string>& notice, std::string displayServer)
        : model_(model) {
        // Asked once: the answer fixes the menu's style and the welcome window's home for the
        // whole run, so a tray that appears later is not picked up.
        const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
        const auto style = tray ? ui::MenuWindow::Style::popup : ui::MenuWindow::Style::window;
        menu_ = std::make_unique<ui::MenuWindow>(
            model, style, ui::MenuWindow::Actions{[] { QApplication::quit(); }, &openLink}, notice,
            std::move(displayServer));
        home_ = tray ? ui::WelcomeWindow::Home::tray : ui::WelcomeWindow::Home::window;
        // Both callbacks capture this, so they must not run once the Desktop is gone.
        watch_ = std::make_shared<ui::ModelWatch>(
            [this](ModelChange change) {
                if (change == ModelChange::connectedPeers) {
                    updateIcon();
                }
            },
            [this] { showWelcome(); });
        model->addObserver(watch_);
        pairing_ = ui::QtPairingPromptView::attach(model, main);

        if (tray) {
            logger.info("system tray found: the menu opens from the tray icon");
            tray_ = std::make_unique<QSystemTrayIcon>();
            tray_->setToolTip(ui::translate(ui::texts::appName));
            // The icon is set before show(), since Qt has nothing to display for a tray icon
            // without one.
            updateIcon();
            // Whatever kind of click activates the icon, it toggles the menu. The connection ends
            // with tray_, which this object owns.
            QObject::connect(tray_.get(), &QSystemTrayIcon::activated,
                             [this](QSystemTrayIcon::ActivationReason) { toggleMenu(); });
            tray_->show();
        } else {
            logger.info("no system tray: the menu is a window of its own");
            menu_->show();
        }
    }

    ~Desktop() {
        // Windows first: they watch the model.
        welcome_.reset();
        tray_.reset();
        menu_.reset();
    }

    void quitting() { menu_->quitting(); }

    // A later start of the program.
    void reopened() {
        // Without a tray the menu is a window that may be closed or covered, so it is brought back
        // too. With a tray, only the welcome window comes up.
        if (!tray_) {
            menu_->show();
            menu_->raise();
        }
        showWelcome();
    }

private:
    void updateIcon() {
        if (!tray_) {
            return;
        }
        const auto model = model_.lock();
        // A model that is already gone counts as no phone connected.
        const bool connected = model && !model->connectedPeers().empty();
        tray_->setIcon(ui::trayIcon(connected));
    }

    void toggleMenu() {
        if (menu_->isVisible()) {
            menu_->hide();
            return;
        }
        menu_->refresh();
        menu_->openBelow(tray_->geometry());
        logger.debug("menu opened");
    }

    void showWelcome() {
        const auto model = model_.lock();
        if (!model) {
            return;
        }
        // The window is made on first use and then kept, so later calls bring back the same one.
        if (!welcome_) {
            welcome_ = std::make_unique<ui::WelcomeWindow>(model, home_, &openLink);
        }
        welcome_->showWelcome();
        logger.info("welcome window shown");
    }

    std::weak_ptr<AppModel> model_;
    ui::WelcomeWindow::Home home_ = ui::WelcomeWindow::Home::tray;
    std::unique_ptr<ui::MenuWindow> menu_;
    std::unique_ptr<ui::WelcomeWindow> welcome_;
    // Null when there is no system tray; updateIcon and reopened test for that, while toggleMenu
    // is reached only through the icon.
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::shared_ptr<ui::ModelWatch> watch_;
    std::shared_ptr<ui::QtPairingPromptView> pairing_;
};

}  // namespace

int runGuiHost(int argc, char** argv, std::optional<std::uint16_t> port,
               const DesktopBackend& backend) {
    // A write to a pipe or socket whose other end has closed would otherwise kill the process;
    // ignored, the signal leaves the write to fail with an error.
    std::signal(SIGPIPE, SIG_IGN);

    ui::SingleInstance instance;
    switch (instance.claim()) {
        case ui::SingleInstance::Role::primary:
            break;
        case ui::SingleInstance::Role::handedOver:
            std::puts("Varelo is already running: its welcome window is in front.");
            if (port) {
                std::puts("--port applies when Varelo starts: quit it first.");
            }
            return 0;
        case ui::SingleInstance::Role::unanswered:
            std::fputs("varelo: another Varelo holds the lock but does not answer\n", stderr);
            return 1;
    }
    if (port) {
        // Checked ahead of the QApplication, so a refused port ends in a line on the terminal and
        // status 1, with no window opened.
        if (const auto refusal = HostServices::portRefusal(*port)) {
            std::fprintf(stderr, "%s\n", refusal->c_str());
            return 1;
        }
    }

    ui::useQtPlatform(backend.server);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("varelo"));
    QApplication::setApplicationVersion(QString::fromLatin1(kAppVersion));
    QApplication::setDesktopFileName(QStringLiteral("io.varelo.Varelo"));
    // Closing a window must not end a program that lives on in the tray; quitting goes through
    // QApplication::quit instead.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(ui::appIcon());
    instance.listen();

    // Declared ahead of the signal handler, which captures it by reference and may run while it is
    // still null.
    std::unique_ptr<Desktop> desktop;
    ui::quitOnSignals(&app, [&desktop] {
        logger.info("quitting");
        if (desktop) {
            desktop->quitting();
        }
        QApplication::quit();
    });

    // Locals are destroyed in reverse order, so main outlives the services and the overlay, which
    // were both given it.
    QtMainExecutor main;
    HostServices services(main, &QtReadableWatch::make, backend, port);
    logger.info("Qt's {} platform", QGuiApplication::platformName().toStdString());
    ui::DesktopOverlay overlay(main, services.permissions(), services.backend().server,
                               services.wayland(), services.screenCast());

    auto model = AppModel::create(
        services.environment(overlay.surfaces(), overlay.capture(), &ui::translateText));
    logger.info("Varelo {} on “{}”", kAppVersion, model->hostName());
    desktop = std::make_unique<Desktop>(model, main, services.keychainNotice(),
                                        describeForMenu(services.backend()));
    // Set only now because the handler uses desktop without testing it. For the same reason it is
    // cleared below before desktop is reset.
    instance.onRequest([&desktop] { desktop->reopened(); });

    const int status = QApplication::exec();

    instance.onRequest({});
    instance.close();
    desktop.reset();
    // The server is fetched while the model still exists, and this pointer carries it past the
    // model's release to closeServer.
    auto server = model->server();
    model.reset();
    services.closeServer(std::move(server));
    return status;
}

}  // namespace varelo
