// The presentation monitor: its reading of a script's answer, its scripts,
// and its polling on a manual clock with scripted script runs.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/ControlFakes.h"
#include "control/Printers.h"
#include "varelo/base/ManualExecutor.h"
#include "varelo/control/PollingPresentationMonitor.h"
#include "varelo/control/PresentationMonitor.h"
#include "varelo/control/UnscriptableScriptRunner.h"
#include "varelo/testing/FakeWindowSystem.h"

namespace varelo {
namespace {

using namespace std::chrono_literals;
using App = PresentationApp;
using Reading = PresentationMonitor::Reading;

constexpr auto keynote = "com.apple.iWork.Keynote";
constexpr auto powerPoint = "com.microsoft.Powerpoint";

// ---- parseReading ----

std::string fields(std::initializer_list<std::string> parts) {
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() && &part == parts.begin() ? "" : "\x1f") + part;
    }
    return text;
}

TEST(ParseReading, ReadsTheFourFieldsOfAnAnswer) {
    struct Case {
        std::string name;
        std::string text;
        std::optional<Reading> reading;
    };
    const std::vector<Case> cases{
        {"no document", "none", std::nullopt},
        {"two fields", fields({"3", "12"}), std::nullopt},
        {"empty", "", std::nullopt},
        {"three fields", fields({"3", "12", "true"}), Reading{3, 12, true, std::nullopt}},
        {"PowerPoint without a slide", fields({"0", "12", "false", ""}),
         Reading{std::nullopt, 12, false, std::nullopt}},
        {"notes on three lines", fields({"5", "10", "true", "one\rtwo\u2028three  \n"}),
         Reading{5, 10, true, "one\ntwo\nthree"}},
        {"every line break", fields({"1", "2", "true", "a\r\nb\vc\u2029d\re"}),
         Reading{1, 2, true, "a\nb\nc\nd\ne"}},
        {"notes keep separators",
         fields({"2", "4", "false",
                 "a\x1f"
                 "b\x1f"}),
         Reading{2, 4, false,
                 "a\x1f"
                 "b\x1f"}},
        {"notes trimmed of Unicode spaces", fields({"2", "4", "true", "\u3000\t x y\u00a0\u2003"}),
         Reading{2, 4, true, "x y"}},
        {"notes of spaces only", fields({"2", "4", "true", " \n\u2028 "}),
         Reading{2, 4, true, std::nullopt}},
        {"leading space", fields({" 3", "12", "true"}), Reading{std::nullopt, 12, true, {}}},
        {"trailing space", fields({"3 ", "12", "true"}), Reading{std::nullopt, 12, true, {}}},
        {"not a number, TRUE", fields({"3", "abc", "TRUE"}), Reading{3, std::nullopt, false, {}}},
        {"signs", fields({"+7", "-2", "true"}), Reading{7, -2, true, {}}},
        {"negative slide", fields({"-3", "0", "false"}), Reading{std::nullopt, 0, false, {}}},
        {"bare or double signs", fields({"+", "+-4", "false"}),
         Reading{std::nullopt, std::nullopt, false, {}}},
        {"64-bit range", fields({"9223372036854775807", "9223372036854775808", "false"}),
         Reading{9223372036854775807, std::nullopt, false, {}}},
        {"digits of other scripts", fields({"\u0663", "\uff11", "false"}),
         Reading{std::nullopt, std::nullopt, false, {}}},
        {"empty fields", fields({"", "", "", ""}), Reading{std::nullopt, std::nullopt, false, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PresentationMonitor::parseReading(c.text), c.reading);
    }
}

TEST(ScriptSource, KeynoteAndPowerPointScriptsNameTheApplicationTheyRead) {
    const auto keynoteScript = PresentationMonitor::scriptSource(App::keynote, "com.apple.Keynote");
    ASSERT_TRUE(keynoteScript.has_value());
    EXPECT_TRUE(
        keynoteScript->starts_with("set sep to character id 31\n"
                                   "with timeout of 2 seconds\n"
                                   "    tell application id \"com.apple.Keynote\"\n"
                                   "        if (count of documents) is 0 then return \"none\"\n"))
        << *keynoteScript;
    // The prefix, the identity and the body, of 78 and 353 bytes.
    EXPECT_EQ(keynoteScript->size(), 78 + 17 + 353u);
    EXPECT_TRUE(keynoteScript->ends_with("sep & (p as text) & sep & t"));

    const auto powerPointScript = PresentationMonitor::scriptSource(App::powerPoint, powerPoint);
    ASSERT_TRUE(powerPointScript.has_value());
    EXPECT_EQ(powerPointScript->size(), 78 + 24 + 878u);
    EXPECT_NE(powerPointScript->find("    tell application id \"com.microsoft.Powerpoint\"\n"
                                     "        if (count of presentations) is 0 then return"),
              std::string::npos);
    EXPECT_EQ(powerPointScript->find('\r'), std::string::npos);

    for (App app : {App::googleSlides, App::pdf, App::impress, App::other}) {
        EXPECT_EQ(PresentationMonitor::scriptSource(app, keynote), std::nullopt) << caseName(app);
    }
}

// ---- polling ----

struct Report {
    App app;
    std::optional<Reading> reading;
    bool operator==(const Report&) const = default;
};

void PrintTo(const Report& report, std::ostream* out) {
    *out << caseName(report.app) << ": ";
    if (report.reading) {
        PrintTo(*report.reading, out);
    } else {
        *out << "no reading";
    }
}

class PollingPresentationMonitorTest : public ::testing::Test {
protected:
    ManualExecutor main;
    ManualExecutor scripts;
    FakeWindowSystem windows;
    std::shared_ptr<test::FakeScriptRunner> runner = std::make_shared<test::FakeScriptRunner>();
    std::shared_ptr<PollingPresentationMonitor> monitor =
        PollingPresentationMonitor::create({main, scripts, windows, runner});
    std::vector<Report> reports;
    SlideDriver::Target target;
    int targetCalls = 0;

    void SetUp() override {
        monitor->setOnReading([this](App app, const std::optional<Reading>& reading) {
            reports.push_back({app, reading});
        });
    }

    PresentationMonitor::TargetProvider provider() {
        return [this] {
            ++targetCalls;
            return target;
        };
    }

    void readKeynote(const std::string& identity = keynote) {
        const RunningApplication running = windows.launch(identity);
        target = {App::keynote, running, "Keynote"};
    }

    // Runs the script in flight and delivers its result.
    void finishRun() {
        scripts.runPending();
        main.runPending();
    }
};

TEST_F(PollingPresentationMonitorTest, PollsAtOnceThenEverySecondUntilStopped) {
    target = {App::impress, windows.launch("libreoffice-impress"), "Impress"};
    monitor->start(provider());
    EXPECT_TRUE(monitor->started());
    EXPECT_EQ(reports.size(), 1u);
    main.advance(999ms);
    EXPECT_EQ(reports.size(), 1u);
    main.advance(1ms);
    EXPECT_EQ(reports.size(), 2u);
    main.advance(3s);
    EXPECT_EQ(reports.size(), 5u);
    EXPECT_EQ(reports.back(), (Report{App::impress, std::nullopt}));
    EXPECT_EQ(runner->compiled.size(), 0u) << "no script reads Impress";

    monitor->stop();
    EXPECT_FALSE(monitor->started());
    main.advance(10s);
    EXPECT_EQ(reports.size(), 5u);

    // Started again: at once, and on a new second.
    monitor->start(provider());
    EXPECT_EQ(reports.size(), 6u);
    main.advance(1s);
    EXPECT_EQ(reports.size(), 7u);
}

TEST_F(PollingPresentationMonitorTest, SecondStartKeepsTheFirstProvider) {
    target = {App::pdf, std::nullopt, std::nullopt};
    monitor->start(provider());
    bool secondAsked = false;
    monitor->start([&] {
        secondAsked = true;
        return SlideDriver::Target{};
    });
    main.advance(2s);
    EXPECT_FALSE(secondAsked);
    EXPECT_EQ(targetCalls, 3);
    EXPECT_EQ(reports.size(), 3u) << "no extra poll from the ignored start";
}

TEST_F(PollingPresentationMonitorTest, PollSoonPollsTwiceShortlyAfterEvenWhenStopped) {
    monitor->pollSoon();
    main.advance(1s);
    EXPECT_TRUE(reports.empty()) << "no provider yet";

    target = {App::googleSlides, windows.launch("Chromium"), "Chromium"};
    monitor->start(provider());
    monitor->stop();
    reports.clear();
    monitor->pollSoon();
    main.advance(249ms);
    EXPECT_TRUE(reports.empty());
    main.advance(1ms);
    EXPECT_EQ(reports, (std::vector<Report>{{App::googleSlides, std::nullopt}}));
    main.advance(449ms);
    EXPECT_EQ(reports.size(), 1u);
    main.advance(1ms);
    EXPECT_EQ(reports.size(), 2u);
    main.advance(5s);
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(PollingPresentationMonitorTest, OnlyRunningKeynoteOrPowerPointByTheirOwnIdentitiesIsRead) {
    const RunningApplication impostor = windows.launch("gedit");
    const RunningApplication quitKeynote = windows.launch(keynote);
    windows.quit(quitKeynote);
    const std::vector<SlideDriver::Target> unreadable{
        {App::googleSlides, windows.launch("Chromium"), "Chromium"},
        {App::keynote, impostor, "gedit"},
        {App::powerPoint, impostor, "gedit"},
        {App::keynote, std::nullopt, std::nullopt},
        {App::keynote, quitKeynote, "Keynote"},
        {App::other, std::nullopt, std::nullopt},
    };
    for (const SlideDriver::Target& t : unreadable) {
        SCOPED_TRACE(::testing::PrintToString(t));
        reports.clear();
        target = t;
        monitor->start(provider());
        monitor->stop();
        EXPECT_EQ(reports, (std::vector<Report>{{t.app, std::nullopt}}));
        EXPECT_FALSE(monitor->busy());
        EXPECT_EQ(scripts.queued(), 0u);
    }
    EXPECT_TRUE(runner->compiled.empty());
}

TEST_F(PollingPresentationMonitorTest, ReadsKeynoteOnItsOwnExecutorWithOneCompiledScript) {
    readKeynote();
    runner->outcomes = {test::answer(fields({"3", "12", "true", "Say hello"})),
                        test::answer(fields({"4", "12", "true", ""}))};
    monitor->start(provider());
    EXPECT_TRUE(monitor->busy());
    EXPECT_TRUE(reports.empty()) << "reported only when the script answered";
    scripts.runPending();
    EXPECT_TRUE(reports.empty()) << "reported on the main executor";
    main.runPending();
    EXPECT_FALSE(monitor->busy());
    EXPECT_EQ(reports, (std::vector<Report>{{App::keynote, Reading{3, 12, true, "Say hello"}}}));

    main.advance(1s);
    finishRun();
    EXPECT_EQ(reports.back(), (Report{App::keynote, Reading{4, 12, true, std::nullopt}}));
    ASSERT_EQ(runner->compiled.size(), 1u);
    EXPECT_EQ(runner->compiled[0], *PresentationMonitor::scriptSource(App::keynote, keynote));
    EXPECT_EQ(runner->runs, 2);

    // Another identity, another script.
    readKeynote("com.apple.Keynote");
    main.advance(1s);
    finishRun();
    EXPECT_EQ(runner->compiled.size(), 2u);
}

TEST_F(PollingPresentationMonitorTest, PollsWhileAScriptRunsAreSkipped) {
    readKeynote();
    monitor->start(provider());
    monitor->pollSoon();
    main.advance(1s);  // the timer and both soon polls come and go
    EXPECT_EQ(targetCalls, 1);
    EXPECT_EQ(scripts.queued(), 1u);
    finishRun();
    EXPECT_EQ(runner->runs, 1);
    EXPECT_EQ(reports.size(), 1u);

    main.advance(1s);
    EXPECT_EQ(targetCalls, 2);
}

TEST_F(PollingPresentationMonitorTest, EachDistinctProblemIsLoggedOnce) {
    readKeynote();
    runner->outcomes = {
        test::answer("none"),
        test::answer("none"),
        test::failure(-1743, "Not authorised."),
        test::failure(-1743, "Not authorised."),
        test::answer(fields({"1", "2", "false"})),
        test::failure(-1743, "Not authorised."),
        test::failure(-1712, std::nullopt),
        test::failure(std::nullopt, "no number"),
        test::answer("none"),
    };
    monitor->start(provider());
    std::vector<bool> denied;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 9; ++i) {
        finishRun();
        denied.push_back(monitor->automationDenied());
        main.advance(1s);
    }
    const std::string logged = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(logged,
              "varelo[monitor] info: keynote: no document open\n"
              "varelo[monitor] info: keynote read failed: -1743 Not authorised.\n"
              "varelo[monitor] info: keynote read failed: -1743 Not authorised.\n"
              "varelo[monitor] info: keynote read failed: -1712 \n"
              "varelo[monitor] info: keynote: no document open\n");
    EXPECT_EQ(denied,
              (std::vector<bool>{false, false, true, true, false, true, false, false, false}));
    EXPECT_EQ(reports.size(), 9u);
    EXPECT_EQ(reports[4], (Report{App::keynote, Reading{1, 2, false, std::nullopt}}));
    for (std::size_t i : {0u, 2u, 6u, 7u, 8u}) {
        EXPECT_EQ(reports[i], (Report{App::keynote, std::nullopt})) << i;
    }
}

TEST_F(PollingPresentationMonitorTest, UnreadableTargetLeavesWhatTheLastRunLearnt) {
    readKeynote();
    runner->outcomes = {test::failure(-1743, std::nullopt)};
    monitor->start(provider());
    finishRun();
    EXPECT_TRUE(monitor->automationDenied());
    target = {App::impress, std::nullopt, std::nullopt};
    main.advance(1s);
    EXPECT_TRUE(monitor->automationDenied());
}

TEST_F(PollingPresentationMonitorTest, ScriptThatDoesNotCompileReportsNoReadingAndTriesAgain) {
    readKeynote();
    runner->compiles = false;
    monitor->start(provider());
    EXPECT_EQ(reports, (std::vector<Report>{{App::keynote, std::nullopt}}));
    EXPECT_FALSE(monitor->busy());
    runner->compiles = true;
    runner->outcomes = {test::answer(fields({"2", "3", "true"}))};
    main.advance(1s);
    finishRun();
    EXPECT_EQ(reports.back(), (Report{App::keynote, Reading{2, 3, true, std::nullopt}}));
}

TEST_F(PollingPresentationMonitorTest, MonitorGoneWhileAScriptRunsReportsNothing) {
    readKeynote();
    monitor->start(provider());
    scripts.runPending();
    monitor.reset();
    main.advance(5s);
    EXPECT_TRUE(reports.empty());
}

TEST(PollingPresentationMonitorOnX11, ReportsTheKindWithNoReadingSinceNoApplicationTakesScripts) {
    ManualExecutor main;
    ManualExecutor scripts;
    FakeWindowSystem windows;
    auto monitor = PollingPresentationMonitor::create(
        {main, scripts, windows, std::make_shared<UnscriptableScriptRunner>()});
    std::vector<Report> reports;
    monitor->setOnReading([&](App app, const std::optional<Reading>& reading) {
        reports.push_back({app, reading});
    });
    // Even a window that calls itself Keynote: its script fails, quietly.
    const RunningApplication keynoteLike = windows.launch(keynote);
    monitor->start([&] { return SlideDriver::Target{App::keynote, keynoteLike, "Keynote"}; });
    ::testing::internal::CaptureStderr();
    scripts.runPending();
    main.runPending();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(reports, (std::vector<Report>{{App::keynote, std::nullopt}}));
    EXPECT_FALSE(monitor->automationDenied());
}

}  // namespace
}  // namespace varelo
