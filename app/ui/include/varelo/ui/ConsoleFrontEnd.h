#pragma once

// The host's face on a terminal: a line for each change a person cares
// about (the server's state with its port, a phone connected or gone, a
// device paired, whether key strokes can reach the desktop), and the
// pairing question, answered with y or n. Where phones cannot find the
// host by DNS-SD it lists the addresses to type instead (not while a phone
// is connected: that one found it):
//
//   “Ana's iPhone” asks to pair. Code: 042 917
//   Check that your phone shows the same code. Only allow phones you own: …
//   Allow “Ana's iPhone” to control your presentations? [y/N] y
//   allowed
//
// Only y or yes allows; anything else, or the end of input, does not. A
// request that goes away stops the question. Everything a phone or the
// network chose is made printable first, and a phone's name is cut short
// with its quotation marks defused (printableName).
//
// On a desktop that asks its user before a program may press keys (its
// portal), the console has no menu to ask from: starting it is the asking,
// so it shows the desktop's dialog at once unless keys are allowed already
// or asked for, and says what came of it.
//
// Requests refused because a question was open are summed up, never a line
// each: at most one line a second ("3 more pairing requests refused"), and
// none while the question's line waits for its answer; the count then comes
// right after the answer.
//
// Main thread only.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "varelo/app/AppModel.h"
#include "varelo/app/AppModelObserver.h"
#include "varelo/app/PairingPromptView.h"
#include "varelo/base/Executor.h"
#include "varelo/ui/ConsoleInput.h"

namespace varelo {

class ConsoleFrontEnd final : public AppModelObserver,
                              public PairingPromptView,
                              public std::enable_shared_from_this<ConsoleFrontEnd> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // Writes text exactly as given (lines end with a line feed) and shows it
    // at once.
    using Output = std::function<void(std::string_view text)>;

    // Watches the model and answers its pairing questions; says at once
    // whether key strokes can reach the desktop when they cannot, and asks
    // a desktop that asks its user, when nobody has asked it yet.
    // The executor (the main one) runs the refusals' summary timer and must
    // outlive the front end.
    [[nodiscard]] static std::shared_ptr<ConsoleFrontEnd> attach(
        const std::shared_ptr<AppModel>& model, std::shared_ptr<ConsoleInput> input, Output output,
        Executor& main);
    ConsoleFrontEnd(Passkey, const std::shared_ptr<AppModel>& model,
                    std::shared_ptr<ConsoleInput> input, Output output, Executor& main);
    ~ConsoleFrontEnd() override;
    ConsoleFrontEnd(const ConsoleFrontEnd&) = delete;
    ConsoleFrontEnd& operator=(const ConsoleFrontEnd&) = delete;

    // At most one line about refused requests this often.
    static constexpr Duration refusalSummaryInterval = std::chrono::seconds(1);

    // One line of its own, after the question's line if one is open.
    void say(std::string_view line);

    void modelChanged(ModelChange change) override;
    void welcomeRequested() override;
    void showPairingPrompt(const std::shared_ptr<PairingPrompt>& prompt) override;
    void pairingPromptCancelled(const std::shared_ptr<PairingPrompt>& prompt) override;
    void pairingRequestRefused() override;

    // The lines for the server's state; none for a state not worth a line.
    // Without discovery, the addresses a phone can connect to instead.
    [[nodiscard]] static std::string describe(const AppModel& model);

private:
    struct Known {
        std::string id;
        std::string name;
        double pairedAt = 0;
    };

    void serverStateChanged(const AppModel& model);
    void peersChanged(const AppModel& model);
    void pairedDevicesChanged(const AppModel& model);
    void keysChanged(const AppModel& model);
    void answered(const std::shared_ptr<PairingPrompt>& prompt, std::optional<std::string> line);
    // The line about refusals not yet told, unless the question's line is
    // open; then a quiet interval starts.
    void tellRefusals();

    const std::weak_ptr<AppModel> model_;
    const std::shared_ptr<ConsoleInput> input_;
    const Output output_;
    Executor& main_;
    // A question waits for its answer on the line last written.
    bool lineOpen_ = false;
    std::string lastServerLine_;
    bool portMoveTold_ = false;
    std::vector<Known> peers_;
    std::vector<Known> paired_;
    // The last line said of key strokes; none at first while they reach.
    std::string_view keysLine_;
    // Refusals not yet told, and the quiet interval after a line about them.
    std::size_t refusedUntold_ = 0;
    TimerHandle refusalTimer_;
};

}  // namespace varelo
