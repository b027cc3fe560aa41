#include "varelo/ui/MenuContent.h"

#include "varelo/ui/Translate.h"
#include "varelo/ui/UiTexts.h"

namespace varelo::ui {
namespace {

std::optional<std::string> noteText(LibreOfficeSwitch::Note note) {
    using Note = LibreOfficeSwitch::Note;
    const char* text = nullptr;
    switch (note) {
        case Note::none:
            return std::nullopt;
        case Note::quitFirst:
            text = texts::libreOfficeQuitFirst;
            break;
        case Note::restart:
            text = texts::libreOfficeRestart;
            break;
        case Note::cannotRead:
            text = texts::libreOfficeCannotRead;
            break;
        case Note::usedByOthers:
            text = texts::libreOfficeUsedByOthers;
            break;
        case Note::notChanged:
            text = texts::libreOfficeNotChanged;
            break;
    }
    return translate(text).toStdString();
}

}  // namespace

MenuContent MenuContent::of(const AppModel& model,
                            const std::optional<std::string>& keychainNotice) {
    MenuContent content;
    content.statusText = model.statusText();
    content.phoneConnected = !model.connectedPeers().empty();
    content.accessibilityCard = !model.isTrusted();
    if (const auto* failed = model.serverState().as<RemoteServer::State::Failed>()) {
        content.networkWarning = translate(texts::networkWarning)
                                     .arg(QString::fromStdString(failed->message))
                                     .toStdString();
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
    content.readLibreOffice = model.readLibreOffice();
    content.libreOfficeNote = noteText(model.libreOfficeNote());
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
