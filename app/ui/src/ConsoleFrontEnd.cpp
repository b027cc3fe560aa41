#include "varelo/ui/ConsoleFrontEnd.h"

#include <algorithm>

#include "varelo/app/AppTexts.h"
#include "varelo/ui/ConsoleText.h"

namespace varelo {
namespace {

// The console's own lines.
constexpr std::string_view cannotType =
    "key strokes cannot reach the desktop: no X display with the XTEST extension is reachable";
constexpr std::string_view canType = "key strokes reach the desktop";
constexpr std::string_view keysAsking =
    "asking your desktop to let Varelo press keys: answer its dialog";
constexpr std::string_view keysRefused =
    "key strokes not allowed: your desktop refused them; start Varelo again to be asked again";
constexpr std::string_view welcome =
    "Varelo is running. Open Varelo on your phone, choose this computer and check that both "
    "screens show the same code. Both devices need to be on the same Wi-Fi. From a terminal, "
    "“varelo-remote pair” pairs the same way.";

// What keeps phones away, and what to do about it.
constexpr std::string_view notListening =
    "phones cannot connect: Varelo cannot listen on the network right now; the log says why";
constexpr std::string_view noAddress =
    "phones cannot find this computer by themselves, and it has no network address right now: "
    "connect it to the phones' Wi-Fi";
constexpr std::string_view notDiscoverable =
    "phones cannot find this computer by themselves on this network; in the phone app, connect "
    "to one of these addresses instead:";

std::string quoted(std::string_view name) {
    return "“" + printableName(name) + "”";
}

std::string pairingMessage(std::string_view name) {
    std::string message(texts::pairingMessage);
    message.replace(message.find("%1"), 2, printableName(name));
    return message;
}

std::string refusalLine(std::size_t count) {
    return std::to_string(count) +
           (count == 1 ? " more pairing request refused" : " more pairing requests refused") +
           " while one was being asked";
}

}  // namespace

std::shared_ptr<ConsoleFrontEnd> ConsoleFrontEnd::attach(const std::shared_ptr<AppModel>& model,
                                                         std::shared_ptr<ConsoleInput> input,
                                                         Output output, Executor& main) {
    auto console = std::make_shared<ConsoleFrontEnd>(Passkey{}, model, std::move(input),
                                                     std::move(output), main);
    model->addObserver(console);
    model->setPairingPromptView(console);
    if (model->keysState() == PermissionState::notAsked) {
        model->requestAccessibility();
    }
    console->keysChanged(*model);
    return console;
}

ConsoleFrontEnd::ConsoleFrontEnd(Passkey, const std::shared_ptr<AppModel>& model,
                                 std::shared_ptr<ConsoleInput> input, Output output, Executor& main)
    : model_(model), input_(std::move(input)), output_(std::move(output)), main_(main) {
    // What is there before we watch is not news.
    for (const auto& peer : model->connectedPeers()) {
        peers_.push_back({peer->id(), peer->deviceName()});
    }
    for (const auto& device : model->pairedDevices()) {
        paired_.push_back({device.id, device.name, device.pairedAt});
    }
}

ConsoleFrontEnd::~ConsoleFrontEnd() {
    refusalTimer_.cancel();
}

void ConsoleFrontEnd::say(std::string_view line) {
    std::string text;
    if (std::exchange(lineOpen_, false)) {
        text += '\n';
    }
    text += line;
    text += '\n';
    output_(text);
}

std::string ConsoleFrontEnd::describe(const AppModel& model) {
    const RemoteServer::State& state = model.serverState();
    if (const auto* advertising = state.as<RemoteServer::State::Advertising>()) {
        return "advertising on port " + std::to_string(advertising->port);
    }
    if (const auto* failed = state.as<RemoteServer::State::Failed>()) {
        // The reason, in the system's words, is in the log.
        if (failed->port == 0) {
            return std::string(notListening);
        }
        const auto addresses = model.addressesToType();
        if (addresses.empty()) {
            return std::string(noAddress);
        }
        std::string lines(notDiscoverable);
        for (const auto& address : addresses) {
            lines += "\n  " + address;
        }
        return lines + "\nfrom a terminal: varelo-remote pair " + addresses.front();
    }
    if (state.as<RemoteServer::State::Starting>()) {
        return "starting";
    }
    return {};
}

void ConsoleFrontEnd::modelChanged(ModelChange change) {
    const auto model = model_.lock();
    if (!model) {
        return;
    }
    switch (change) {
        case ModelChange::serverState:
            serverStateChanged(*model);
            break;
        case ModelChange::connectedPeers:
            peersChanged(*model);
            break;
        case ModelChange::pairedDevices:
            pairedDevicesChanged(*model);
            break;
        case ModelChange::isTrusted:
            keysChanged(*model);
            break;
        default:
            break;
    }
}

void ConsoleFrontEnd::welcomeRequested() {
    say(welcome);
}

// The server reports every state it sets, the same one again included.
// While a phone is connected, what keeps phones away waits: that one came.
void ConsoleFrontEnd::serverStateChanged(const AppModel& model) {
    if (const auto& move = model.portMove(); move && !portMoveTold_) {
        portMoveTold_ = true;
        say("port " + std::to_string(move->wanted) + " was in use; Varelo now listens on " +
            std::to_string(move->port) +
            ". Phones that saw the old port find it again through discovery, or pair again with "
            "the new address.");
    }
    const std::string line = describe(model);
    const bool warning = model.serverState().as<RemoteServer::State::Failed>() != nullptr;
    if (line.empty() || line == lastServerLine_ || (warning && !model.connectedPeers().empty())) {
        return;
    }
    lastServerLine_ = line;
    say(line);
}

void ConsoleFrontEnd::peersChanged(const AppModel& model) {
    std::vector<Known> now;
    for (const auto& peer : model.connectedPeers()) {
        now.push_back({peer->id(), peer->deviceName()});
    }
    const auto in = [](const std::vector<Known>& list, const Known& entry) {
        return std::any_of(list.begin(), list.end(),
                           [&](const Known& known) { return known.id == entry.id; });
    };
    for (const auto& gone : peers_) {
        if (!in(now, gone)) {
            say(printableName(gone.name) + " disconnected");
        }
    }
    for (const auto& came : now) {
        if (!in(peers_, came)) {
            say(printableName(came.name) + " connected");
        }
    }
    peers_ = std::move(now);
    if (peers_.empty()) {
        serverStateChanged(model);
    }
}

// A phone paired again replaces its entry with a new date.
void ConsoleFrontEnd::pairedDevicesChanged(const AppModel& model) {
    std::vector<Known> now;
    for (const auto& device : model.pairedDevices()) {
        now.push_back({device.id, device.name, device.pairedAt});
    }
    for (const auto& device : now) {
        const bool known = std::any_of(paired_.begin(), paired_.end(), [&](const Known& before) {
            return before.id == device.id && before.pairedAt == device.pairedAt;
        });
        if (!known) {
            say("paired with " + printableName(device.name));
        }
    }
    paired_ = std::move(now);
}

void ConsoleFrontEnd::keysChanged(const AppModel& model) {
    std::string_view line = cannotType;
    switch (model.keysState()) {
        case PermissionState::granted:
            line = canType;
            break;
        case PermissionState::notAsked:  // between two answers; the next one tells
            return;
        case PermissionState::asking:
            line = keysAsking;
            break;
        case PermissionState::refused:
            line = keysRefused;
            break;
        case PermissionState::unavailable:
            break;
    }
    if (line == (keysLine_.empty() ? canType : keysLine_)) {
        return;
    }
    keysLine_ = line;
    say(line);
}

void ConsoleFrontEnd::showPairingPrompt(const std::shared_ptr<PairingPrompt>& prompt) {
    // Listening first: what comes once the question shows is the answer, and
    // what came before it is thrown away.
    input_->ask([weak = weak_from_this(), prompt](std::optional<std::string> line) {
        if (const auto self = weak.lock()) {
            self->answered(prompt, std::move(line));
        }
    });
    say(quoted(prompt->deviceName()) + " asks to pair. Code: " + printable(prompt->groupedCode()));
    say(texts::pairingDetail);
    output_(pairingMessage(prompt->deviceName()) + " [y/N] ");
    lineOpen_ = true;
}

void ConsoleFrontEnd::answered(const std::shared_ptr<PairingPrompt>& prompt,
                               std::optional<std::string> line) {
    if (!line) {
        say("no answer (end of input): not allowed");
        prompt->answer(PairingAnswer::deny);
        tellRefusals();
        return;
    }
    if (lineOpen_ && !input_->terminal()) {
        // A terminal shows what was typed; a pipe does not.
        output_(printable(*line) + "\n");
    }
    lineOpen_ = false;
    const bool allow = isYes(*line);
    say(allow ? "allowed" : "not allowed");
    prompt->answer(allow ? PairingAnswer::allow : PairingAnswer::deny);
    tellRefusals();
}

void ConsoleFrontEnd::pairingPromptCancelled(const std::shared_ptr<PairingPrompt>& prompt) {
    input_->cancel();
    say("the pairing request from " + quoted(prompt->deviceName()) + " was withdrawn");
    tellRefusals();
}

// ---- Refused requests: one line now and then ----

void ConsoleFrontEnd::pairingRequestRefused() {
    ++refusedUntold_;
    if (!refusalTimer_.pending()) {
        tellRefusals();
    }
}

// Told at once unless the question's line is open (then after its answer),
// and then not again before the interval has passed.
void ConsoleFrontEnd::tellRefusals() {
    if (refusedUntold_ == 0 || lineOpen_) {
        return;
    }
    say(refusalLine(std::exchange(refusedUntold_, 0)));
    refusalTimer_.cancel();
    refusalTimer_ = main_.postAfter(refusalSummaryInterval, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->tellRefusals();
        }
    });
}

}  // namespace varelo
