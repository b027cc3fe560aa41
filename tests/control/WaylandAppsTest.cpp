// Real presentation programs running natively on headless sway (no
// XWayland), as the foreign-toplevel window system sees them: the app_id
// each takes is one the detection tables know, with the kind and name
// they give it. All in one case on one desktop, one program at a time, as
// each start costs seconds (Chromium's first start up to a minute).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control/BridgeAnswers.h"
#include "control/Printers.h"
#include "control/SwayToplevels.h"
#include "varelo/control/AppDetection.h"
#include "varelo/control/ApplicationName.h"
#include "varelo/control/PdfViewerBridge.h"

namespace varelo {
namespace {

using namespace std::chrono_literals;
using test::StartedProgram;

using WaylandAppsTest = test::SwayToplevels;

TEST_F(WaylandAppsTest, NativeProgramsAreKnownByTheirAppIds) {
    const std::string home = std::getenv("HOME");
    const std::string deck = home + "/deck.pdf";
    std::filesystem::copy_file(VARELO_TEST_DATA "/deck.pdf", deck,
                               std::filesystem::copy_options::overwrite_existing);
    const std::string slides = home + "/slides.html";
    std::ofstream(slides) << "<!doctype html><title>Plan - Google Slides</title><p>plan</p>\n";

    struct Program {
        std::vector<std::string> argv;
        std::string appId;
        // What the window's title shows once the document is open.
        std::string title;
        PresentationApp kind;
        std::string name;
    };
    const std::vector<Program> programs{
        {{"/usr/bin/evince", deck}, "evince", "deck.pdf", PresentationApp::pdf, "Evince"},
        // Okular is a Qt 5 program: native on Wayland with qtwayland5.
        {{"/usr/bin/env", "QT_QPA_PLATFORM=wayland", "/usr/bin/okular", deck},
         "org.kde.okular",
         "deck.pdf",
         PresentationApp::pdf,
         "Okular"},
        {{"/usr/bin/chromium", "--ozone-platform=wayland", "--no-sandbox", "--no-first-run",
          "--user-data-dir=" + home + "/chromium", "file://" + slides},
         "chromium",
         "Plan - Google Slides - Chromium",
         PresentationApp::googleSlides,
         "Google Slides"},
    };
    for (const Program& program : programs) {
        SCOPED_TRACE(program.argv.front() + " " + program.argv.back());
        StartedProgram started(program.argv);
        ASSERT_TRUE(started.started());
        std::optional<RunningApplication> application;
        std::optional<std::string> title;
        EXPECT_TRUE(dispatchUntil(
            [&] {
                application = running(program.appId);
                title = application ? windows->focusedWindowTitle(*application) : std::nullopt;
                return title && title->find(program.title) != std::string::npos;
            },
            90s))
            << "no window of " << program.appId << " titled " << program.title << "; saw "
            << ::testing::PrintToString(identities());
        if (application) {
            const PresentationApp kind = detectApp(application->bundleIdentifier, title);
            EXPECT_EQ(kind, program.kind);
            EXPECT_EQ(applicationName(kind, *application), program.name);
        }
        if (application && program.appId == "org.kde.okular") {
            // Okular on the bus, found without a process id.
            auto bridge = PdfViewerBridge::create({main, *windows});
            EXPECT_EQ(test::describe(test::readOnce(*bridge, main, *application)),
                      "slide 1 of 5, not playing, deck.pdf");
        }
        started.stop();
        if (application) {
            EXPECT_TRUE(dispatchUntil([&] { return windows->isTerminated(*application); }));
        }
    }
}

}  // namespace
}  // namespace varelo
