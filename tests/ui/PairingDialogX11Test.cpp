// A stranger's pairing request during a talk, on the desktop of
// tests/env/with-x11 (Xvfb, openbox): a full-screen "show" of a process of
// its own (ui_show_window) has the focus; the request arrives; keys and
// clicks come through XTEST (xdotool), as a presenter's or a clicker's
// would. The dialog's moment runs on the model's manual clock, so the test
// decides when it is over; only the X server's own round trips are waited
// for.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QPushButton>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>

#include "platform/X11TestSupport.h"
#include "ui/UiTesting.h"
#include "varelo/platform/X11DisplayService.h"
#include "varelo/platform/X11PermissionService.h"
#include "varelo/testing/AppTesting.h"
#include "varelo/testing/ChildProcess.h"
#include "varelo/ui/PairingDialog.h"

extern char** environ;

namespace varelo::ui {
namespace {

using namespace std::chrono_literals;
using test::AppHarness;
using test::ChildProcess;
using test::onTestDesktop;
using test::processUntil;
using test::run;

// What a shell command line of the test's own printed.
std::string output(const std::string& commandLine) {
    std::string text;
    if (FILE* pipe = ::popen(commandLine.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            text += buffer;
        }
        ::pclose(pipe);
    }
    return text;
}

std::string at(const QPoint& point) {
    return std::to_string(point.x()) + " " + std::to_string(point.y());
}

// The top-level window the pointer finds at that point: the one on top.
unsigned long windowOnTopAt(const QPoint& point) {
    const std::string found =
        output("xdotool mousemove " + at(point) + " getmouselocation --shell 2>/dev/null");
    const auto start = found.find("WINDOW=");
    return start == std::string::npos ? 0 : std::stoul(found.substr(start + 7));
}

unsigned long focusedWindow() {
    const std::string found = output("xdotool getwindowfocus 2>/dev/null");
    return found.empty() ? 0 : std::stoul(found);
}

void click(const QWidget& widget, const QPoint& where) {
    ASSERT_EQ(run("xdotool mousemove " + at(widget.mapToGlobal(where)) + " click 1"), 0);
}

void click(const QWidget& widget) {
    click(widget, widget.rect().center());
}

class PairingDuringAShow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(onTestDesktop()); }

    void TearDown() override {
        (void)run("for m in LEFT RIGHT; do xrandr --delmonitor $m >/dev/null 2>&1; done");
    }

    void twoDisplays() {
        ASSERT_EQ(run("xrandr --setmonitor LEFT 1920/508x1080/286+0+0 screen >/dev/null"), 0);
        ASSERT_EQ(run("xrandr --setmonitor RIGHT 1920/508x1080/286+1920+0 none >/dev/null"), 0);
    }

    void start() {
        harness.desktopDisplays = std::make_shared<X11DisplayService>(harness.main);
        harness.desktopPermissions = std::make_shared<X11PermissionService>();
        harness.launchedBefore();
        harness.start();
        view = QtPairingPromptView::attach(harness.model, harness.main);
    }

    [[nodiscard]] DisplayBounds boundsOf(std::uint32_t display) const {
        for (const auto& description : harness.desktopDisplays->displays()) {
            if (description.id == display) {
                return description.bounds;
            }
        }
        return {};
    }

    // The show, full-screen on the audience's display, with the focus.
    void startShow() {
        const DisplayBounds area = boundsOf(harness.model->presentationDisplay());
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            env.emplace_back(*e);
        }
        ASSERT_TRUE(show.start({VARELO_SHOW_WINDOW, std::to_string(area.x), std::to_string(area.y),
                                std::to_string(area.width), std::to_string(area.height)},
                               env));
        ASSERT_TRUE(show.waitForOutput("active ", 0, 10s)) << show.out() << show.err();
        ASSERT_TRUE(processUntil([&] {
            show.pump(0ms);
            return show.out().find('\n') != std::string::npos;
        }));
        showWindow = std::stoul(show.out().substr(7));
        ASSERT_TRUE(processUntil([&] { return focusedWindow() == showWindow; }))
            << "the show has the focus";
    }

    // The server's report, then the main executor's turn; the dialog once
    // the X server shows it.
    PairingDialog* ask(const std::string& name = "Stranger") {
        test::RecordedRequest* pairing = &requests.emplace_back(name);
        harness.model->pairingRequested(pairing->request);
        harness.main.runPending();
        PairingDialog* dialog = view->dialog();
        if (dialog == nullptr || !processUntil([&] {
                return dialog->windowHandle() && dialog->windowHandle()->isExposed();
            })) {
            ADD_FAILURE() << "no dialog shown";
            return nullptr;
        }
        (void)run("xdotool sleep 0.1");  // a round trip: the window is mapped for every client
        return dialog;
    }

    // Types the keys through XTEST and waits until the show has them all.
    [[nodiscard]] bool showReceives(const std::string& keys,
                                    const std::vector<std::string>& names) {
        const std::size_t from = show.out().size();
        if (run("xdotool key " + keys) != 0) {
            return false;
        }
        return processUntil([&] {
            show.pump(0ms);
            std::size_t position = from;
            for (const auto& name : names) {
                position = show.out().find("key " + name + "\n", position);
                if (position == std::string::npos) {
                    return false;
                }
            }
            return true;
        });
    }

    [[nodiscard]] std::vector<PairingAnswer> answers() const {
        return requests.empty() ? std::vector<PairingAnswer>{} : requests.back().answers;
    }

    AppHarness harness;
    std::shared_ptr<QtPairingPromptView> view;
    std::list<test::RecordedRequest> requests;
    ChildProcess show;
    unsigned long showWindow = 0;
};

TEST_F(PairingDuringAShow, AStrayKeyGoesToTheShowAndOnlyAClickAfterTheMomentAllows) {
    start();
    startShow();
    PairingDialog* dialog = ask();
    ASSERT_TRUE(dialog);
    const QPoint centre = dialog->frameGeometry().center();
    EXPECT_EQ(windowOnTopAt(centre), dialog->winId()) << "above the full-screen show";

    // What advances slides, right after the request arrives.
    ASSERT_TRUE(showReceives("space Return a", {"Space", "Return", "A"}))
        << show.out() << "focus " << focusedWindow() << " show " << showWindow << " dialog "
        << dialog->winId();
    test::settleEvents();
    EXPECT_EQ(focusedWindow(), showWindow) << "the show kept the focus";
    EXPECT_TRUE(answers().empty());
    EXPECT_EQ(view->dialog(), dialog);

    // The show's program raises and activates its window again: the
    // question stays in view.
    ASSERT_EQ(run("xdotool windowraise " + std::to_string(showWindow) + " windowactivate " +
                  std::to_string(showWindow)),
              0);
    ASSERT_TRUE(processUntil([&] { return focusedWindow() == showWindow; }));
    EXPECT_EQ(windowOnTopAt(centre), dialog->winId());

    // A click on Allow, or anywhere on the dialog, within the moment does
    // nothing: no answer, and the show keeps the keys.
    EXPECT_FALSE(dialog->allowButton()->isEnabled());
    click(*dialog->allowButton());
    click(*dialog, QPoint(8, 8));
    test::settleEvents();
    (void)run("xdotool sleep 0.2");
    test::settleEvents();
    EXPECT_TRUE(answers().empty());
    EXPECT_EQ(focusedWindow(), showWindow);

    harness.main.advance(AnswerGuard::moment);
    ASSERT_TRUE(dialog->allowButton()->isEnabled());
    // Keys still go to the show: nothing took its focus.
    ASSERT_TRUE(showReceives("space", {"Space"}));
    click(*dialog->allowButton());
    EXPECT_TRUE(processUntil([&] { return !answers().empty(); }));
    EXPECT_EQ(answers(), std::vector{PairingAnswer::allow});
    EXPECT_TRUE(processUntil([&] { return view->dialog() == nullptr; }));
}

TEST_F(PairingDuringAShow, SpaceNeverAllowsEvenWithTheFocusOnTheDialog) {
    start();
    startShow();
    PairingDialog* dialog = ask();
    ASSERT_TRUE(dialog);
    harness.main.advance(AnswerGuard::moment);

    // The presenter clicks the dialog (not a button): it takes the focus.
    click(*dialog, QPoint(8, 8));
    ASSERT_TRUE(processUntil([&] { return focusedWindow() == dialog->winId(); }))
        << "a click gives the dialog the keys";
    ASSERT_TRUE(processUntil([&] { return dialog->allowButton()->hasFocus(); }));
    const std::size_t shown = show.out().size();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(run("xdotool key space"), 0);
        harness.main.advance(10s);
    }
    (void)run("xdotool sleep 0.2");
    test::settleEvents();
    EXPECT_TRUE(answers().empty());
    show.pump(0ms);
    EXPECT_EQ(show.out().size(), shown) << "the keys went to the dialog";

    // Return, the default, is the deliberate approval.
    ASSERT_EQ(run("xdotool key Return"), 0);
    EXPECT_TRUE(processUntil([&] { return !answers().empty(); }));
    EXPECT_EQ(answers(), std::vector{PairingAnswer::allow});
}

TEST_F(PairingDuringAShow, TheDialogIsOnThePresentersDisplayAndFollowsIt) {
    twoDisplays();
    start();
    ASSERT_EQ(harness.model->displays().size(), 2u);
    const std::uint32_t audience = harness.model->presentationDisplay();
    const auto presenter = harness.model->presenterDisplay();
    ASSERT_TRUE(presenter);
    ASSERT_NE(presenter->id, audience);
    startShow();

    PairingDialog* dialog = ask();
    ASSERT_TRUE(dialog);
    const auto onDisplay = [&](const DisplayBounds& b) {
        const QRect area(b.x, b.y, b.width, b.height);
        const QRect window = dialog->frameGeometry();
        return area.contains(window) &&
               std::abs((window.left() - area.left()) - (area.right() - window.right())) <= 1 &&
               std::abs((window.top() - area.top()) - (area.bottom() - window.bottom())) <= 1;
    };
    EXPECT_TRUE(onDisplay(presenter->bounds)) << "centred on the presenter's display";
    EXPECT_FALSE(onDisplay(boundsOf(audience)));
    ASSERT_TRUE(showReceives("space", {"Space"}));
    harness.main.advance(AnswerGuard::moment);
    EXPECT_TRUE(dialog->answerable());

    // The presenter swaps the displays: the question moves off the new
    // audience display, and takes no answer for a moment there.
    harness.model->setPresentationDisplay(presenter->id);
    EXPECT_TRUE(onDisplay(boundsOf(audience)));
    EXPECT_FALSE(dialog->answerable());
    EXPECT_FALSE(dialog->allowButton()->isEnabled());
    harness.main.advance(AnswerGuard::moment);
    EXPECT_TRUE(dialog->answerable());
    EXPECT_TRUE(answers().empty());
}

}  // namespace
}  // namespace varelo::ui
