#pragma once

// The presentation monitor: a poll every second while started, two soon
// after each command, and one whenever a bridge says its application
// changed something. Each poll asks for the slide driver's target and reads
// it through its bridge; a target without a bridge is reported at once
// with no reading.
//
// One read is in flight at a time. A poll of the timer or of pollSoon()
// that comes while one is in flight is skipped, so a slow application
// delays readings instead of piling up reads; a change the application
// reported meanwhile is read once more when the read in flight is done.
// A bridge's error gives no reading, and each distinct problem is logged
// once.
//
// Create it with create(); use it on the main executor's thread only, where
// every reading is reported. The executor, the window system and the
// bridges must outlive it; nothing it scheduled does anything once it is
// gone. It takes the bridges' change reports for as long as it lives.

#include <memory>
#include <optional>
#include <string>

#include "varelo/base/Executor.h"
#include "varelo/base/Log.h"
#include "varelo/control/PresentationBridges.h"
#include "varelo/control/PresentationMonitor.h"
#include "varelo/control/WindowSystem.h"

namespace varelo {

class ProblemLog;

class PollingPresentationMonitor final
    : public PresentationMonitor,
      public std::enable_shared_from_this<PollingPresentationMonitor> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    struct Environment {
        // Where the monitor runs and reports.
        Executor& main;
        // Tells whether the application to read is still running.
        WindowSystem& windows;
        PresentationBridges& bridges;
    };

    static constexpr Duration interval = std::chrono::seconds(1);
    static constexpr Duration firstSoonPoll = std::chrono::milliseconds(250);
    static constexpr Duration secondSoonPoll = std::chrono::milliseconds(700);

    [[nodiscard]] static std::shared_ptr<PollingPresentationMonitor> create(
        Environment environment);
    PollingPresentationMonitor(Passkey, Environment environment);
    ~PollingPresentationMonitor() override;

    void start(TargetProvider target) override;
    void stop() override;
    void pollSoon() override;
    void setOnReading(ReadingHandler handler) override { onReading_ = std::move(handler); }
    // Linux desktops never refuse one application the control of another.
    [[nodiscard]] bool automationDenied() const override { return false; }

    // Whether the timer runs; a read is in flight. For tests.
    [[nodiscard]] bool started() const { return timer_.has_value(); }
    [[nodiscard]] bool busy() const { return busy_; }

private:
    void schedule(TimePoint due);
    void poll();
    void changed();
    void completed(PresentationApp app,
                   const Result<PresentationBridge::Reading, PresentationBridge::Error>& read);
    void report(PresentationApp app, const std::optional<Reading>& reading) const;

    Environment env_;
    ReadingHandler onReading_;
    std::optional<TimerHandle> timer_;
    bool busy_ = false;
    // The application reported a change while a read was in flight.
    bool readAgain_ = false;
    std::unique_ptr<ProblemLog> problems_;
    TargetProvider target_;
};

}  // namespace varelo
