// The presentation monitor: its polling on a manual clock, and its reading
// through a bridge that answers when the test says so.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/ControlFakes.h"
#include "control/Printers.h"
#include "varelo/base/ManualExecutor.h"
#include "varelo/control/NoWindowSystem.h"
#include "varelo/control/PollingPresentationMonitor.h"
#include "varelo/control/PresentationBridges.h"
#include "varelo/control/PresentationMonitor.h"
#include "varelo/testing/FakeWindowSystem.h"

namespace varelo {
namespace {

using namespace std::chrono_literals;
using App = PresentationApp;
using Reading = PresentationMonitor::Reading;

using Bridged = PresentationBridge::Reading;
using BridgeError = PresentationBridge::Error;

// Drives a PollingPresentationMonitor by hand and collects what it reports. A poll asks the
// provider for the target, looks for a bridge that knows the application's identity, and reports
// no reading at once if there is none; otherwise the report waits for the bridge's answer. Time
// passes only in main.advance and a fake bridge answers only through answerRead or a preset
// readAnswer, so the tests can count polls, reads and reports exactly. Changes pushed by a bridge
// cause reads between the timed polls.
constexpr auto impress = "libreoffice-impress";
constexpr auto zathura = "Zathura";

// ---- polling ----

struct Report {
    App app;
    std::optional<Reading> reading;
    // Lets whole lists of reports be compared in one expectation.
    bool operator==(const Report&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show a Report in a failed
// expectation.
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
    // The executor, the windows and the bridges come before the monitor built on them, so they are
    // destroyed after it.
    ManualExecutor main;
    FakeWindowSystem windows;
    std::shared_ptr<test::FakeBridge> impressBridge =
        std::make_shared<test::FakeBridge>(std::vector<std::string>{impress});
    std::shared_ptr<test::FakeBridge> zathuraBridge =
        std::make_shared<test::FakeBridge>(std::vector<std::string>{zathura});
    PresentationBridges bridges;
    std::shared_ptr<PollingPresentationMonitor> monitor;
    std::vector<Report> reports;
    SlideDriver::Target target;
    // Counts the polls that got as far as asking for a target; a skipped poll leaves it unchanged.
    int targetCalls = 0;

    void SetUp() override {
        bridges.add(impressBridge);
        bridges.add(zathuraBridge);
        monitor = PollingPresentationMonitor::create({main, windows, bridges});
        monitor->setOnReading([this](App app, const std::optional<Reading>& reading) {
            reports.push_back({app, reading});
        });
    }

    // Reads the member at each call, so a test can change target between two polls without
    // starting the monitor again.
    PresentationMonitor::TargetProvider provider() {
        return [this] {
            ++targetCalls;
            return target;
        };
    }

    // Makes a running Impress the target, which impressBridge can read. With no readAnswer set,
    // the first poll then stays in flight until the test answers it.
    RunningApplication readImpress() {
        const RunningApplication running = windows.launch(impress);
        target = {App::impress, running, "LibreOffice Impress"};
        return running;
    }
};

// Evince has no bridge here, so each poll reports within the call and the reports count the polls:
// one at start, a second at 1000 ms, three more by 4 s.
TEST_F(PollingPresentationMonitorTest, PollsAtOnceThenEverySecondUntilStopped) {
    target = {App::pdf, windows.launch("Evince"), "Evince"};
    monitor->start(provider());
    EXPECT_TRUE(monitor->started());
    EXPECT_EQ(reports.size(), 1u);
    main.advance(999ms);
    EXPECT_EQ(reports.size(), 1u);
    main.advance(1ms);
    EXPECT_EQ(reports.size(), 2u);
    main.advance(3s);
    EXPECT_EQ(reports.size(), 5u);
    EXPECT_EQ(reports.back(), (Report{App::pdf, std::nullopt}));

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

// Three polls in two seconds: at 0 s, 1 s and 2 s. A second start that polled at once, or set up a
// timer of its own, would raise the count.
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

// The two soon polls come 250 ms and 700 ms after the call: 249 + 1, then 449 + 1 more. They need
// a provider, which stop leaves in place, but not a running timer.
TEST_F(PollingPresentationMonitorTest, PollSoonPollsTwiceShortlyAfterEvenWhenStopped) {
    monitor->pollSoon();
    main.advance(1s);
    EXPECT_TRUE(reports.empty()) << "no provider yet";

    target = {App::googleSlides, windows.launch("Chromium"), "Google Slides"};
    monitor->start(provider());
    monitor->stop();
    // Drops the report of the immediate poll that start made.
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

TEST_F(PollingPresentationMonitorTest, OnlyARunningApplicationWithABridgeIsRead) {
    // Its identity has a bridge, so only having quit can keep it from being read.
    const RunningApplication quitImpress = windows.launch(impress);
    windows.quit(quitImpress);
    const std::vector<SlideDriver::Target> unreadable{
        {App::googleSlides, windows.launch("Chromium"), "Google Slides"},
        {App::pdf, windows.launch("Evince"), "Evince"},
        {App::impress, std::nullopt, std::nullopt},
        {App::impress, quitImpress, "LibreOffice Impress"},
        {App::other, windows.launch("xterm"), "xterm"},
    };
    for (const SlideDriver::Target& t : unreadable) {
        SCOPED_TRACE(::testing::PrintToString(t));
        reports.clear();
        target = t;
        // Start polls at once and stop ends the timer, so each target gets exactly one poll.
        monitor->start(provider());
        monitor->stop();
        EXPECT_EQ(reports, (std::vector<Report>{{t.app, std::nullopt}}));
        EXPECT_FALSE(monitor->busy());
    }
    EXPECT_TRUE(impressBridge->reads.empty());
    EXPECT_TRUE(zathuraBridge->reads.empty());
}

// Where no window can be seen, the window system's "terminated" means
// nothing: a bridge's application is read, and the bridge finds out.
TEST_F(PollingPresentationMonitorTest, WithoutSightOfWindowsTheBridgeIsAskedWhetherItRuns) {
    NoWindowSystem blind;
    // Shares the clock and the bridges with the fixture's monitor, which is never started here, so
    // the reports all come from this one.
    auto unseeing = PollingPresentationMonitor::create({main, blind, bridges});
    unseeing->setOnReading([this](App app, const std::optional<Reading>& reading) {
        reports.push_back({app, reading});
    });
    // Has little more than an identity and a name; the identity is enough to find the bridge.
    const RunningApplication reached{impress, "LibreOffice Impress", std::nullopt, 0};
    target = {App::impress, reached, "LibreOffice Impress"};
    // With a preset answer the fake answers within the read itself, so the report is there when
    // start returns.
    impressBridge->readAnswer = Bridged{2, 9, true, std::nullopt, "Deck"};
    unseeing->start(provider());
    EXPECT_EQ(impressBridge->reads, std::vector<RunningApplication>{reached});
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(reports[0].reading);
    EXPECT_TRUE(reports[0].reading->playing);

    // Gone: the bridge says so, and there is no reading.
    impressBridge->readAnswer = fail(PresentationBridge::Error::notReached);
    main.advance(PollingPresentationMonitor::interval);
    EXPECT_EQ(reports.back(), (Report{App::impress, std::nullopt}));
}

TEST_F(PollingPresentationMonitorTest, ReadsTheTargetThroughItsBridgeAndCleansWhatItSays) {
    const RunningApplication running = readImpress();
    monitor->start(provider());
    EXPECT_TRUE(monitor->busy());
    EXPECT_TRUE(reports.empty()) << "reported only when the bridge answered";
    ASSERT_EQ(impressBridge->reads, std::vector<RunningApplication>{running});
    // The direction override and the escape character go, "\r\n" becomes one newline and the
    // trailing space is trimmed. "Deck" has no place in the monitor's reading.
    impressBridge->answerRead(Bridged{3, 12, true, "\u202eSay\r\nhello\x1b ", "Deck"});
    EXPECT_FALSE(monitor->busy());
    EXPECT_EQ(reports, (std::vector<Report>{{App::impress, Reading{3, 12, true, "Say\nhello"}}}));

    main.advance(1s);
    // Slide 13 of 12 cannot be right: the position is dropped, while the count of 12 is kept.
    impressBridge->answerRead(Bridged{13, 12, false, std::nullopt, std::nullopt});
    EXPECT_EQ(reports.back(), (Report{App::impress, Reading{std::nullopt, 12, false, {}}}));

    // Another kind, its own bridge.
    const RunningApplication viewer = windows.launch(zathura);
    target = {App::pdf, viewer, "Zathura"};
    main.advance(1s);
    // Still the two reads from before: the bridge is chosen anew for the target of each poll.
    EXPECT_EQ(impressBridge->reads.size(), 2u);
    ASSERT_EQ(zathuraBridge->reads, std::vector<RunningApplication>{viewer});
    zathuraBridge->answerRead(Bridged{2, 40, false, std::nullopt, std::nullopt});
    EXPECT_EQ(reports.back(), (Report{App::pdf, Reading{2, 40, false, std::nullopt}}));
}

TEST_F(PollingPresentationMonitorTest, PollsWhileAReadIsInFlightAreSkipped) {
    readImpress();
    monitor->start(provider());
    monitor->pollSoon();
    main.advance(1s);  // the timer and both soon polls come and go
    // The polls at 250 ms, 700 ms and 1 s were given up before asking the provider, so only the
    // call from start counts.
    EXPECT_EQ(targetCalls, 1);
    EXPECT_EQ(impressBridge->pendingReads(), 1u);
    impressBridge->answerRead(Bridged{1, 2, false, {}, {}});
    // The skipped polls are not made up for after the answer; the next read waits for the timer.
    EXPECT_EQ(reports.size(), 1u);

    main.advance(1s);
    EXPECT_EQ(targetCalls, 2);
}

TEST_F(PollingPresentationMonitorTest, AChangeTheApplicationReportsIsReadAtOnceAndCoalesced) {
    readImpress();
    impressBridge->pushChange();
    EXPECT_TRUE(impressBridge->reads.empty()) << "not started: nothing to read";

    monitor->start(provider());
    impressBridge->answerRead(Bridged{1, 5, true, {}, {}});
    main.advance(300ms);
    impressBridge->pushChange();
    // This read comes at 300 ms, and the timed one still follows at 1 s: a change does not put off
    // the timer.
    ASSERT_EQ(impressBridge->pendingReads(), 1u) << "read at once, between two polls";
    impressBridge->answerRead(Bridged{2, 5, true, {}, {}});
    EXPECT_EQ(reports.back(), (Report{App::impress, Reading{2, 5, true, {}}}));

    // Changes while a read is in flight: one more read once it is done.
    main.advance(700ms);
    ASSERT_EQ(impressBridge->pendingReads(), 1u);
    // Six changes from two bridges must leave a single read to do, not one for each change or each
    // bridge.
    for (int i = 0; i < 3; ++i) {
        impressBridge->pushChange();
        zathuraBridge->pushChange();
    }
    EXPECT_EQ(impressBridge->pendingReads(), 1u);
    impressBridge->answerRead(Bridged{3, 5, true, {}, {}});
    // The follow-up read starts while the answer to the one before is being delivered.
    ASSERT_EQ(impressBridge->pendingReads(), 1u) << "the changes since, read once";
    impressBridge->answerRead(Bridged{4, 5, true, {}, {}});
    EXPECT_EQ(impressBridge->pendingReads(), 0u);
    // Four in all: at start, on the change at 300 ms, on the timer at 1 s, and the one follow-up.
    EXPECT_EQ(impressBridge->reads.size(), 4u);
    EXPECT_EQ(reports.back(), (Report{App::impress, Reading{4, 5, true, {}}}));
}

// Here a read is over before the call that began it returns. Two reads, one from start and one
// from the change, show that no follow-up is left over and that busy is cleared.
TEST_F(PollingPresentationMonitorTest, ABridgeThatAnswersAtOnceIsReadOnceAChange) {
    readImpress();
    impressBridge->readAnswer = Bridged{1, 3, false, {}, {}};
    monitor->start(provider());
    impressBridge->pushChange();
    EXPECT_EQ(impressBridge->reads.size(), 2u);
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_FALSE(monitor->busy());
}

TEST_F(PollingPresentationMonitorTest, BridgeErrorsGiveNoReadingAndEachDistinctOneIsLoggedOnce) {
    readImpress();
    monitor->start(provider());
    // An error is logged when it differs from the last one, and a good reading forgets that one.
    // So "not reached" is logged once for its two failures, "not answering" on both sides of the
    // reading at index 3, and "malformed" once: four lines for six failures.
    const std::vector<test::FakeBridge::ReadResult> answers{
        fail(BridgeError::notReached),   fail(BridgeError::notReached),
        fail(BridgeError::notAnswering), Bridged{1, 2, false, {}, {}},
        fail(BridgeError::notAnswering), fail(BridgeError::malformed),
        fail(BridgeError::malformed),
    };
    ::testing::internal::CaptureStderr();
    for (const auto& answer : answers) {
        impressBridge->answerRead(answer);
        // Brings on the timed poll whose read takes the next answer. The one begun after the last
        // answer stays open, so there are as many reports as answers.
        main.advance(1s);
    }
    const std::string logged = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(logged,
              "varelo[monitor] info: impress read failed: not reached\n"
              "varelo[monitor] info: impress read failed: not answering\n"
              "varelo[monitor] info: impress read failed: not answering\n"
              "varelo[monitor] info: impress read failed: answered nonsense\n");
    ASSERT_EQ(reports.size(), answers.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].reading.has_value(), i == 3) << i;
    }
    // None of these errors counts as a refusal of permission.
    EXPECT_FALSE(monitor->automationDenied());
}

TEST_F(PollingPresentationMonitorTest, MonitorGoneWhileAReadIsInFlightReportsNothing) {
    readImpress();
    monitor->start(provider());
    // Drops the fixture's pointer with a read still open and a timer set. The answer, the change
    // and the clock then each come to a monitor that is gone, and none may reach the callback.
    monitor.reset();
    impressBridge->answerRead(Bridged{1, 2, true, {}, {}});
    impressBridge->pushChange();
    main.advance(5s);
    EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace varelo
