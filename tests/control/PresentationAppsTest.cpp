// The slide driver against real presentation programs on the test desktop:
// each command is carried out as the host carries it out, and its effect is
// read back from the program itself (LibreOffice over UNO, Zathura over
// D-Bus, the window manager for full-screen shows), not taken on trust.

#include <gtest/gtest.h>

// Xlib after GoogleTest, whose types its macros (None, Bool) would rename.
// clang-format off
#include "varelo/testing/AppsTesting.h"
#include "varelo/testing/TestWindows.h"
#include <X11/Xatom.h>
// clang-format on

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "control/Printers.h"
#include "varelo/base/ManualExecutor.h"
#include "varelo/control/CommandMapping.h"
#include "varelo/control/DesktopSlideDriver.h"
#include "varelo/control/EwmhWindowSystem.h"
#include "varelo/control/PresentationBridges.h"
#include "varelo/control/XTestKeyPoster.h"

namespace varelo {
namespace {

using namespace std::chrono_literals;
using App = PresentationApp;
using Command = SlideCommand;
using test::TestWindows;

class PresentationAppsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::getenv("VARELO_X11") != nullptr)
            << "these tests need the desktop of tests/env/with-x11 (ctest starts it)";
        ASSERT_TRUE(desktop.ok()) << "no X server answers on DISPLAY";
        ASSERT_TRUE(keys.connected()) << "no XTEST on the test desktop";
    }

    // The identity of the application in front, "" for none.
    std::string front() {
        const auto application = windows.frontmostApplication();
        return application ? application->bundleIdentifier.value_or("") : "";
    }

    bool frontBecomes(const std::string& identity, std::chrono::milliseconds limit = 30s) {
        return TestWindows::waitUntil([&] { return front() == identity; }, limit);
    }

    // What the host does with a command from a phone, and what the window
    // manager does meanwhile: when the driver had to activate its target,
    // the strokes follow once that window is active and the activation
    // delay has passed.
    bool perform(Command command) {
        const SlideDriver::Target target = driver->target();
        const bool performed = driver->perform(command);
        settle(target);
        return performed;
    }

    bool goToSlide(std::int64_t slide) {
        const SlideDriver::Target target = driver->target();
        const bool performed = driver->runAction(actionForSlideNumber(slide, target.app), target);
        settle(target);
        return performed;
    }

    void settle(const SlideDriver::Target& target) {
        if (main.queued() == 0) {
            return;
        }
        EXPECT_TRUE(target.running &&
                    TestWindows::waitUntil([&] { return windows.isActive(*target.running); }))
            << "the target did not come to the front";
        main.advance(DesktopSlideDriver::activationDelay);
    }

    bool fullScreen(Window window) {
        ::Display* display = desktop.display();
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 64,
                               False, XA_ATOM, &type, &format, &items, &after, &data) == Success &&
            data != nullptr) {
            const Atom wanted = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
            const auto* atoms = reinterpret_cast<const unsigned long*>(data);
            found = std::find(atoms, atoms + items, wanted) != atoms + items;
        }
        if (data != nullptr) {
            XFree(data);
        }
        return found;
    }

    // A copy of a test file in the run's own home.
    static std::string copied(const std::string& name) {
        const std::string to = std::string(std::getenv("HOME")) + "/" + name;
        std::filesystem::copy_file(VARELO_TEST_DATA "/" + name, to,
                                   std::filesystem::copy_options::overwrite_existing);
        return to;
    }

    TestWindows desktop;
    ManualExecutor main;
    EwmhWindowSystem windows;
    XTestKeyPoster keys;
    PresentationBridges bridges;
    std::shared_ptr<DesktopSlideDriver> driver =
        DesktopSlideDriver::create({main, windows, keys, bridges});
};

TEST_F(PresentationAppsTest, ImpressStartsStepsJumpsAndEndsItsShow) {
    test::Impress impress;
    ASSERT_TRUE(impress.ready()) << impress.lastAnswer();
    ASSERT_TRUE(frontBecomes("libreoffice-impress")) << "front: " << front();
    EXPECT_EQ(caseName(driver->target().app), "impress");

    ASSERT_TRUE(perform(Command::startFromBeginning));
    ASSERT_TRUE(impress.showStarted()) << impress.lastAnswer();
    const std::vector<std::pair<Command, std::string>> steps{
        {Command::next, "playing 1 5"},     {Command::next, "playing 2 5"},
        {Command::previous, "playing 1 5"}, {Command::last, "playing 4 5"},
        {Command::first, "playing 0 5"},
    };
    for (const auto& [command, state] : steps) {
        SCOPED_TRACE(caseName(command));
        ASSERT_TRUE(perform(command));
        ASSERT_TRUE(impress.waitFor(state)) << impress.lastAnswer();
    }
    // The slideshow window is Impress too.
    EXPECT_EQ(front(), "LibreOffice 7.4");
    EXPECT_EQ(caseName(driver->target().app), "impress");

    ASSERT_TRUE(goToSlide(4));
    ASSERT_TRUE(impress.waitFor("playing 3 5")) << impress.lastAnswer();

    // Chosen on the phone, Impress gets its commands back from another
    // application in front, and its slideshow comes forward, not the editor.
    const Window other = desktop.open({"gedit", "Gedit", "notes.txt", {}, {}});
    ASSERT_TRUE(frontBecomes("Gedit", 5s)) << "front: " << front();
    driver->setOverride(App::impress);
    ASSERT_TRUE(perform(Command::next));
    ASSERT_TRUE(impress.waitFor("playing 4 5")) << impress.lastAnswer();
    EXPECT_EQ(front(), "LibreOffice 7.4");

    ASSERT_TRUE(perform(Command::end));
    ASSERT_TRUE(impress.waitFor("stopped 5")) << impress.lastAnswer();
    EXPECT_FALSE(goToSlide(0));
    desktop.close(other);
}

TEST_F(PresentationAppsTest, ZathuraTurnsPagesAndPresents) {
    test::StartedProgram zathura({"/usr/bin/zathura", copied("deck.pdf")});
    ASSERT_TRUE(zathura.started());
    ASSERT_TRUE(frontBecomes("Zathura")) << "front: " << front();
    const SlideDriver::Target target = driver->target();
    EXPECT_EQ(caseName(target.app), "pdf");

    const std::string bus = "org.pwmt.zathura.PID-" + std::to_string(zathura.pid());
    const auto page = [&] {
        return test::dbusProperty(bus, "/org/pwmt/zathura", "org.pwmt.zathura", "pagenumber")
            .value_or("(no answer)");
    };
    const auto pageBecomes = [&](int wanted) {
        return TestWindows::waitUntil(
            [&] { return page() == "(<uint32 " + std::to_string(wanted) + ">,)"; });
    };
    ASSERT_TRUE(pageBecomes(0)) << page();

    const std::vector<std::pair<Command, int>> steps{
        {Command::next, 1}, {Command::next, 2},  {Command::previous, 1},
        {Command::last, 4}, {Command::first, 0},
    };
    for (const auto& [command, wanted] : steps) {
        SCOPED_TRACE(caseName(command));
        ASSERT_TRUE(perform(command));
        ASSERT_TRUE(pageBecomes(wanted)) << page();
    }

    ASSERT_TRUE(perform(Command::startFromBeginning));
    EXPECT_TRUE(TestWindows::waitUntil([&] { return fullScreen(target.running->window); }))
        << "no presentation";
    ASSERT_TRUE(perform(Command::next));
    ASSERT_TRUE(pageBecomes(1)) << page();
    EXPECT_FALSE(goToSlide(3)) << "a PDF has no slide numbers to type";

    // Known to play: a second start would switch the show off, and Escape
    // does not leave it; "end" does. Zathura takes keys in order: once the
    // page turned, it has had whatever the start sent.
    driver->setLastIsPlaying(true);
    ASSERT_TRUE(perform(Command::startFromCurrent));
    ASSERT_TRUE(perform(Command::next));
    ASSERT_TRUE(pageBecomes(2)) << page();
    EXPECT_TRUE(fullScreen(target.running->window)) << "the second start ended the show";
    ASSERT_TRUE(perform(Command::end));
    EXPECT_TRUE(TestWindows::waitUntil([&] { return !fullScreen(target.running->window); }))
        << "still presenting";
}

TEST_F(PresentationAppsTest, EvincePresentsAndLeavesThePresentation) {
    test::StartedProgram evince({"/usr/bin/evince", copied("deck.pdf")});
    ASSERT_TRUE(evince.started());
    ASSERT_TRUE(frontBecomes("Evince")) << "front: " << front();
    const SlideDriver::Target target = driver->target();
    EXPECT_EQ(caseName(target.app), "pdf");

    ASSERT_TRUE(perform(Command::startFromCurrent));
    EXPECT_TRUE(TestWindows::waitUntil([&] { return fullScreen(target.running->window); }))
        << "no presentation";
    ASSERT_TRUE(perform(Command::end));
    EXPECT_TRUE(TestWindows::waitUntil([&] { return !fullScreen(target.running->window); }))
        << "still presenting";
}

TEST_F(PresentationAppsTest, ChromiumShowingGoogleSlidesIsGoogleSlidesByItsTitle) {
    const std::string page = std::string(std::getenv("HOME")) + "/slides.html";
    std::ofstream(page) << "<html><head><title>Quarterly review - Google Slides</title></head>"
                           "<body><script>setTimeout(() => document.title = "
                           "'Quarterly review - Google Docs', 3000)</script></body></html>";
    test::StartedProgram chromium(
        {"/usr/bin/chromium", "--no-sandbox", "--no-first-run", "--disable-gpu",
         "--password-store=basic",
         "--user-data-dir=" + std::string(std::getenv("HOME")) + "/chromium", "file://" + page});
    ASSERT_TRUE(chromium.started());
    ASSERT_TRUE(frontBecomes("Chromium")) << "front: " << front();
    EXPECT_TRUE(
        TestWindows::waitUntil([&] { return driver->target().app == App::googleSlides; }, 10s))
        << ::testing::PrintToString(driver->target());
    const SlideDriver::Target target = driver->target();
    EXPECT_EQ(windows.focusedWindowTitle(*target.running),
              "Quarterly review - Google Slides - Chromium");

    // Another page in the same window is just a browser.
    EXPECT_TRUE(TestWindows::waitUntil([&] { return driver->target().app == App::other; }, 10s));
}

}  // namespace
}  // namespace varelo
