#pragma once

// The host's face on a terminal: a line for each change a person cares
// about (the server's state with its port, a phone connected or gone, a
// device paired, whether key strokes can reach the desktop), and the
// pairing question, answered with y or n:
//
//   “Ana's iPhone” asks to pair. Code: 042 917
//   Check that your phone shows the same code. Only allow phones you own: …
//   Allow “Ana's iPhone” to control your presentations? [y/N] y
//   allowed
//
// Only y or yes allows; anything else, or the end of input, does not. A
// request that goes away stops the question. Everything a phone or the
// network chose is made printable first.
//
// Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "varelo/app/AppModel.h"
#include "varelo/app/AppModelObserver.h"
#include "varelo/app/PairingPromptView.h"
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
    // whether key strokes can reach the desktop when they cannot.
    [[nodiscard]] static std::shared_ptr<ConsoleFrontEnd> attach(
        const std::shared_ptr<AppModel>& model, std::shared_ptr<ConsoleInput> input, Output output);
    ConsoleFrontEnd(Passkey, const std::shared_ptr<AppModel>& model,
                    std::shared_ptr<ConsoleInput> input, Output output);

    // One line of its own, after the question's line if one is open.
    void say(std::string_view line);

    void modelChanged(ModelChange change) override;
    void welcomeRequested() override;
    void showPairingPrompt(const std::shared_ptr<PairingPrompt>& prompt) override;
    void pairingPromptCancelled(const std::shared_ptr<PairingPrompt>& prompt) override;

    // The lines for the server's states; none for a state not worth a line.
    [[nodiscard]] static std::string describe(const RemoteServer::State& state);

private:
    struct Known {
        std::string id;
        std::string name;
        double pairedAt = 0;
    };

    void serverStateChanged(const AppModel& model);
    void peersChanged(const AppModel& model);
    void pairedDevicesChanged(const AppModel& model);
    void trustChanged(const AppModel& model);
    void answered(const std::shared_ptr<PairingPrompt>& prompt, std::optional<std::string> line);

    const std::weak_ptr<AppModel> model_;
    const std::shared_ptr<ConsoleInput> input_;
    const Output output_;
    // A question waits for its answer on the line last written.
    bool lineOpen_ = false;
    std::string lastServerLine_;
    std::vector<Known> peers_;
    std::vector<Known> paired_;
    bool trusted_ = true;
};

}  // namespace varelo
