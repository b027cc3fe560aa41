#include "varelo/ui/MenuContent.h"

#include <QStringList>

#include "varelo/ui/Translate.h"
#include "varelo/ui/UiTexts.h"

namespace varelo::ui {
namespace {

// The port's move, then why phones cannot come; none when they can.
std::optional<std::string> warningFor(const AppModel& model, std::vector<std::string>& addresses) {
    QStringList said;
    if (const auto& move = model.portMove()) {
        said << translate(texts::portMoved)
                    .arg(static_cast<uint>(move->wanted))
                    .arg(static_cast<uint>(move->port));
    }
    if (const auto* failed = model.serverState().as<RemoteServer::State::Failed>()) {
        addresses = model.addressesToType();
        if (failed->port == 0) {
            said << translate(texts::notListening);
        } else {
            said << translate(addresses.empty() ? texts::notDiscoverableNoAddress
                                                : texts::notDiscoverable);
        }
    }
    if (said.isEmpty()) {
        return std::nullopt;
    }
    return said.join(QLatin1Char(' ')).toStdString();
}

}  // namespace

MenuContent MenuContent::of(const AppModel& model,
                            const std::optional<std::string>& keychainNotice) {
    MenuContent content;
    content.statusText = model.statusText();
    content.phoneConnected = !model.connectedPeers().empty();
    content.accessibilityCard = !model.isTrusted();
    if (!content.phoneConnected) {
        content.networkWarning = warningFor(model, content.addresses);
    }
    const PresentationStatus& status = model.status();
    if (content.phoneConnected && status.appName) {
        Presentation presentation{*status.appName, status.isPlaying, std::nullopt};
        if (status.slide && status.slideCount) {
            presentation.slide =
                translate(texts::slideOf).arg(*status.slide).arg(*status.slideCount).toStdString();
        }
        content.presentation = std::move(presentation);
    }
    if (model.displays().size() >= 2) {
        for (const auto& display : model.displays()) {
            content.displays.push_back({display.id, display.name});
        }
    }
    content.presentationDisplay = model.presentationDisplay();
    for (const auto& peer : model.connectedPeers()) {
        content.connected.push_back({peer->id(), peer->deviceName()});
    }
    for (const auto& device : model.pairedDevices()) {
        content.paired.push_back({device.id, device.name});
    }
    content.allowPairing = model.allowPairing();
    content.launchAtLogin = model.launchAtLogin();
    content.screenRecordingButton = !model.canRecordScreen();
    content.keychainNotice = keychainNotice;
    return content;
}

std::vector<std::string> MenuContent::sections() const {
    std::vector<std::string> shown{"header"};
    if (accessibilityCard) {
        shown.emplace_back("accessibility");
    }
    if (networkWarning) {
        shown.emplace_back("network");
    }
    if (presentation) {
        shown.emplace_back("presentation");
    }
    if (!displays.empty()) {
        shown.emplace_back("displays");
    }
    if (!connected.empty()) {
        shown.emplace_back("connected");
    }
    shown.emplace_back("paired");
    shown.emplace_back("switches");
    if (screenRecordingButton) {
        shown.emplace_back("screenRecording");
    }
    shown.emplace_back("footer");
    return shown;
}

}  // namespace varelo::ui
