#pragma once

// "Read slides from LibreOffice": the user's consent to let LibreOffice
// offer Varelo its UNO pipe, and the LibreOffice profile kept in step with
// it. The profile is touched only after the user turned the switch on: then
// Varelo's item is added; when the user turns it off again, the item is
// taken out, but only if Varelo added it (one a user or an administrator
// put there stays). Both wait while LibreOffice runs, and are carried out
// by a poll once it has ended.
//
// What the user must know comes as a note: quit LibreOffice first; restart
// it for the change to count (the profile says on, but the running
// LibreOffice was started before and offers no pipe); the settings file is
// damaged or unreadable; someone else's connection is set there; the file
// could not be written. The technical reason goes to the log, once per
// note. While a note depends on LibreOffice's running, the profile is read
// again every pollInterval.
//
// Without a profile (benchmarks) the switch only keeps the choice.
//
// Main executor only; its timer holds it weakly.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "varelo/base/Executor.h"
#include "varelo/platform/LibreOfficeProfile.h"
#include "varelo/platform/SettingsStore.h"

namespace varelo {

class LibreOfficeSwitch : public std::enable_shared_from_this<LibreOfficeSwitch> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    enum class Note { none, quitFirst, restart, cannotRead, usedByOthers, notChanged };

    static constexpr Duration pollInterval = std::chrono::seconds(3);

    [[nodiscard]] static std::shared_ptr<LibreOfficeSwitch> create(
        Executor& main, std::shared_ptr<SettingsStore> settings,
        std::shared_ptr<LibreOfficeProfile> profile);
    LibreOfficeSwitch(Passkey, Executor& main, std::shared_ptr<SettingsStore> settings,
                      std::shared_ptr<LibreOfficeProfile> profile);
    ~LibreOfficeSwitch();
    LibreOfficeSwitch(const LibreOfficeSwitch&) = delete;
    LibreOfficeSwitch& operator=(const LibreOfficeSwitch&) = delete;

    // Called when on() or note() may have changed.
    void setOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }

    // Reads the stored choice and finishes what an earlier run left to do.
    void start();
    // The user's choice: saved, then carried out as far as it can be now.
    void set(bool on);

    [[nodiscard]] bool on() const { return on_; }
    [[nodiscard]] Note note() const { return note_; }
    // Whether the poll is scheduled.
    [[nodiscard]] bool polling() const { return timer_.pending(); }

private:
    struct Outcome {
        Note note = Note::none;
        // For the log.
        std::string reason;
    };

    void apply();
    [[nodiscard]] Outcome turnOn(const LibreOfficeProfile::State& state);
    [[nodiscard]] Outcome turnOff(const LibreOfficeProfile::State& state);
    [[nodiscard]] static Outcome outcomeOf(const LibreOfficeProfile::Error& error);
    void setAdded(bool added);

    Executor& main_;
    const std::shared_ptr<SettingsStore> settings_;
    const std::shared_ptr<LibreOfficeProfile> profile_;
    std::function<void()> onChanged_;
    bool on_ = false;
    // Varelo's item is in the profile because Varelo put it there.
    bool added_ = false;
    Note note_ = Note::none;
    TimerHandle timer_;
};

}  // namespace varelo
