// varelo started as a person starts it on a test desktop with a system tray
// (tests/ui/env/with-tray, beside a private Avahi daemon), or without one,
// and used as a person uses it: xdotool clicks and keys through XTEST,
// screenshots of its windows, and a real varelo-remote as the phone. What
// the test cannot see in pixels it reads from the host's debug lines (the
// menu's sections, where its controls are).

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <csignal>
#include <regex>
#include <thread>

#include "remote/CliProcess.h"
#include "ui/GuiProcess.h"

namespace varelo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The visible windows whose name matches the pattern.
std::vector<unsigned long> windows(const std::string& pattern) {
    std::vector<unsigned long> found;
    std::istringstream ids(
        shell("xdotool search --onlyvisible --name '" + pattern + "' 2>/dev/null"));
    for (unsigned long id = 0; ids >> id;) {
        found.push_back(id);
    }
    return found;
}

// Waits until a window of that name is shown (or, with shown false, none
// is); its id, or 0.
unsigned long waitForWindow(const std::string& pattern, bool shown = true) {
    const auto limit = Clock::now() + 10s;
    while (Clock::now() < limit) {
        const auto found = windows(pattern);
        if (shown && !found.empty()) {
            return found.front();
        }
        if (!shown && found.empty()) {
            return 1;
        }
        std::this_thread::sleep_for(50ms);
    }
    return 0;
}

QImage grab(unsigned long window) {
    return QGuiApplication::primaryScreen()->grabWindow(window).toImage();
}

QImage grabArea(const QRect& area) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage();
}

void keep(const QImage& image, const std::string& name) {
    const std::filesystem::path folder = VARELO_SCREENSHOT_DIR;
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(image.save(QString::fromStdString((folder / (name + ".png")).string())));
}

// Pixels of the tray icon's connected colour.
int accentPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += std::abs(c.red() - 10) < 30 && std::abs(c.green() - 110) < 30 &&
                             std::abs(c.blue() - 240) < 30
                         ? 1
                         : 0;
        }
    }
    return count;
}

// The tray's window: trayer docked at the bottom right of the screen.
QRect trayArea() {
    std::istringstream ids(shell("xdotool search --class trayer 2>/dev/null"));
    for (unsigned long id = 0; ids >> id;) {
        const std::string geometry =
            shell("xdotool getwindowgeometry --shell " + std::to_string(id));
        std::smatch m;
        if (std::regex_search(geometry, m,
                              std::regex("X=(\\d+)\\nY=(\\d+)\\nWIDTH=(\\d+)\\nHEIGHT=(\\d+)")) &&
            std::stoi(m[2]) > 100) {
            return {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
        }
    }
    return {};
}

void click(const QPoint& point) {
    shell("xdotool mousemove " + std::to_string(point.x()) + " " + std::to_string(point.y()) +
          " click 1");
}

// Brings the window to the front and types a key there through XTEST.
void press(unsigned long window, const std::string& key) {
    shell("xdotool windowactivate --sync " + std::to_string(window) + " 2>/dev/null; xdotool key " +
          key);
}

// Where a window is on the screen; an empty area when xdotool cannot say.
QRect geometryOf(unsigned long window) {
    const std::string geometry =
        shell("xdotool getwindowgeometry --shell " + std::to_string(window) + " 2>/dev/null");
    std::smatch m;
    if (!std::regex_search(geometry, m,
                           std::regex("X=(\\d+)\\nY=(\\d+)\\nWIDTH=(\\d+)\\nHEIGHT=(\\d+)"))) {
        return {};
    }
    return {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
}

// Answers the pairing dialog with a key, as a person at the desktop does:
// once its buttons take answers, a click on the dialog (which gives it the
// keys: it does not take them by itself), then the key.
void answer(GuiProcess& host, unsigned long dialog, const std::string& key, int asked) {
    ASSERT_TRUE(host.waitForLog("pairing dialog takes answers", asked)) << host.log();
    const QRect area = geometryOf(dialog);
    ASSERT_FALSE(area.isEmpty());
    click(area.topLeft() + QPoint(8, 8));
    shell("xdotool key " + key);
}

// Where the host last said its menu control is, for the phone given (or
// none); an empty area when it has not said.
QRect control(const GuiProcess& host, const std::string& name, const std::string& phone = "-") {
    const std::string log = host.log();
    const std::regex line("menu control " + name + " " + phone +
                          " at (-?\\d+),(-?\\d+) (\\d+)x(\\d+)");
    QRect area;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
         ++it) {
        const auto& m = *it;
        area = QRect(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]));
    }
    return area;
}

class DesktopTray : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_STREQ(std::getenv("VARELO_TRAY"), "1") << "run under tests/ui/env/with-tray";
        host = std::make_unique<GuiProcess>(home, "host");
        ASSERT_TRUE(host->started());
        ASSERT_TRUE(host->waitForLog("system tray found")) << host->log();
        tray = trayArea();
        ASSERT_FALSE(tray.isEmpty());
    }

    // The first launch's welcome, dismissed with Return.
    void dismissWelcome() {
        const auto welcome = waitForWindow("^Welcome to Varelo$");
        ASSERT_NE(welcome, 0u) << host->log();
        press(welcome, "Return");
        ASSERT_NE(waitForWindow("^Welcome to Varelo$", false), 0u) << "Return runs Done";
    }

    void openMenu() {
        click(tray.center());
        ASSERT_NE(waitForWindow("^Varelo$"), 0u) << host->log();
    }

    void quit() {
        host->signal(SIGTERM);
        EXPECT_EQ(host->wait(), 0);
        EXPECT_NE(host->log().find("quitting"), std::string::npos);
    }

    GuiHome home;
    std::unique_ptr<GuiProcess> host;
    QRect tray;
};

TEST_F(DesktopTray, WelcomeAtFirstLaunchAndOnASecondStartThenTheMenuUnderTheIcon) {
    const auto welcome = waitForWindow("^Welcome to Varelo$");
    ASSERT_NE(welcome, 0u) << host->log();
    keep(grab(welcome), "welcome-window");
    dismissWelcome();

    GuiProcess second(home, "second");
    EXPECT_EQ(second.wait(), 0) << second.log();
    EXPECT_NE(second.out().find("already running"), std::string::npos) << second.out();
    EXPECT_TRUE(host->waitForLog("welcome window shown", 2));
    const auto again = waitForWindow("^Welcome to Varelo$");
    EXPECT_NE(again, 0u) << "the same window, in front again";
    press(again, "Return");
    ASSERT_NE(waitForWindow("^Welcome to Varelo$", false), 0u);

    EXPECT_EQ(accentPixels(grabArea(tray)), 0) << "no phone: the idle icon";
    openMenu();
    // No phone, one display, advertising, both permissions there.
    EXPECT_TRUE(host->waitForLog("menu shows header, paired, switches, footer")) << host->log();
    const auto menu = waitForWindow("^Varelo$");
    const QImage shot = grab(menu);
    keep(shot, "menu-window");
    EXPECT_EQ(shot.width(), 330);
    const QRect quitButton = control(*host, "quit");
    ASSERT_FALSE(quitButton.isEmpty());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_TRUE(screen.contains(quitButton)) << "the window is inside the screen";
    EXPECT_LT(quitButton.bottom(), tray.top()) << "above the tray at the bottom edge";

    click(tray.center());
    EXPECT_NE(waitForWindow("^Varelo$", false), 0u) << "a second click closes it";
    quit();
}

TEST_F(DesktopTray, PairingAllowedRefusedAndWithdrawnThenDisconnectAndRemove) {
    dismissWelcome();
    const auto port = host->port();
    ASSERT_TRUE(port) << host->log();
    const std::string address = "127.0.0.1:" + std::to_string(*port);

    // Allowed with Return, the default button, after the dialog's moment.
    CliUser ana;
    {
        CliProcess pairing(ana, {"pair", address});
        ASSERT_TRUE(pairing.waitForOutput("[y/N] ")) << pairing.out();
        const auto dialog = waitForWindow("^Pairing Request$");
        ASSERT_NE(dialog, 0u) << host->log();
        keep(grab(dialog), "pairing-dialog");
        answer(*host, dialog, "Return", 1);
        pairing.write("y\n");
        const auto result = pairing.finish();
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_TRUE(host->waitForLog("pairing allowed"));
    }
    // Refused with Escape.
    {
        CliUser ben;
        CliProcess pairing(ben, {"pair", address});
        ASSERT_TRUE(pairing.waitForOutput("[y/N] ")) << pairing.out();
        const auto dialog = waitForWindow("^Pairing Request$");
        ASSERT_NE(dialog, 0u);
        answer(*host, dialog, "Escape", 2);
        pairing.write("y\n");
        EXPECT_NE(pairing.finish().status, 0);
        EXPECT_TRUE(host->waitForLog("pairing refused"));
    }
    // The phone gives up while the dialog is open: it closes by itself.
    {
        CliUser cat;
        CliProcess pairing(cat, {"pair", address});
        ASSERT_TRUE(pairing.waitForOutput("[y/N] ")) << pairing.out();
        ASSERT_NE(waitForWindow("^Pairing Request$"), 0u);
        pairing.signal(SIGINT);
        (void)pairing.finish();
        EXPECT_TRUE(host->waitForLog("pairing question withdrawn")) << host->log();
        EXPECT_NE(waitForWindow("^Pairing Request$", false), 0u);
    }

    // Ana stays connected: the icon turns to its connected colour.
    CliProcess watching(ana, {"watch"});
    // (The first time was the pairing's own connection, which resumed once.)
    ASSERT_TRUE(host->waitForLog("menu shows header, connected, paired", 2))
        << host->log() << watching.out();
    const auto limit = Clock::now() + 5s;
    while (accentPixels(grabArea(tray)) == 0 && Clock::now() < limit) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_GT(accentPixels(grabArea(tray)), 20) << "the connected icon";

    openMenu();
    QRect disconnect;
    for (const auto until = Clock::now() + 5s; disconnect.isEmpty() && Clock::now() < until;) {
        std::this_thread::sleep_for(50ms);
        const std::regex id("menu control disconnect (\\S+) at");
        std::smatch m;
        const std::string log = host->log();
        if (std::regex_search(log, m, id)) {
            disconnect = control(*host, "disconnect", m[1]);
        }
    }
    ASSERT_FALSE(disconnect.isEmpty()) << host->log();
    click(disconnect.center());
    EXPECT_TRUE(watching.waitForExit()) << "the host closed Ana's connection";
    // Paired still, connected no more: Disconnect leaves the pairing.
    ASSERT_TRUE(host->waitForLog("menu shows header, paired, switches, footer", 2)) << host->log();

    QRect remove;
    for (const auto until = Clock::now() + 5s; remove.isEmpty() && Clock::now() < until;) {
        std::this_thread::sleep_for(50ms);
        const std::regex id("menu control remove (\\S+) at");
        std::smatch m;
        const std::string log = host->log();
        if (std::regex_search(log, m, id)) {
            remove = control(*host, "remove", m[1]);
        }
    }
    ASSERT_FALSE(remove.isEmpty()) << host->log();
    click(remove.center());
    // ⊖ asks first, in the row's place.
    QRect confirm;
    for (const auto until = Clock::now() + 5s; confirm.isEmpty() && Clock::now() < until;) {
        std::this_thread::sleep_for(50ms);
        const std::regex id("menu control confirmRemove (\\S+) at");
        std::smatch m;
        const std::string log = host->log();
        if (std::regex_search(log, m, id)) {
            confirm = control(*host, "confirmRemove", m[1]);
        }
    }
    ASSERT_FALSE(confirm.isEmpty()) << host->log();
    EXPECT_EQ(host->log().find("removing a paired phone"), std::string::npos) << "asked first";
    click(confirm.center());
    EXPECT_TRUE(host->waitForLog("removing a paired phone")) << host->log();
    const auto next = ana.run({"next"});
    EXPECT_NE(next.status, 0) << "removed: Ana has to pair again\n" << next.out << next.err;
    EXPECT_NE(next.err.find("no longer knows this computer"), std::string::npos) << next.err;
    quit();
}

TEST(DesktopWithoutTray, TheMenuIsAWindowOfItsOwnFromTheStart) {
    ASSERT_STREQ(std::getenv("VARELO_TRAY"), nullptr) << "run without a tray host";
    GuiHome home;
    GuiProcess host(home, "host");
    ASSERT_TRUE(host.waitForLog("no system tray: the menu is a window of its own")) << host.log();
    const auto menu = waitForWindow("^Varelo$");
    EXPECT_NE(menu, 0u) << "shown at start, never invisible";
    // Without an Avahi daemon the host cannot be found: the warning says why.
    EXPECT_TRUE(host.waitForLog("menu shows header, network, paired, switches, footer"))
        << host.log();
    // Its only window closed (through the window manager): the host quits,
    // rather than running on with nothing to show.
    press(menu, "alt+F4");
    EXPECT_EQ(host.wait(), 0) << host.log();
}

}  // namespace
}  // namespace varelo::test
