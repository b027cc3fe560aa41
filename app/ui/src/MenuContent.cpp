/*
 * Turns the app model's state into plain data for the menu: which sections show, and the words in
 * them. MenuContent::of reads the model and decides this in one pass, so a window can draw the
 * result and compare it with the last one to see if anything changed. The helpers word notes and
 * warnings and give phones of the same name a detail to tell them apart. askingToRemove adds a
 * pending question to a copy, and sections() lists what shows from top to bottom.
 */
#include "varelo/ui/MenuContent.h"

#include <fmt/format.h>

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <map>

#include "varelo/ui/Translate.h"
#include "varelo/ui/UiTexts.h"

namespace varelo::ui {
namespace {

std::optional<std::string> noteText(LibreOfficeSwitch::Note note) {
    using Note = LibreOfficeSwitch::Note;
    const char* text = nullptr;
    // There is no default, so a compiler that checks enums can point out a note added without
    // words.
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

// A phone as the menu tells it from others.
struct Known {
    std::string name;
    std::string deviceID;
    std::optional<double> pairedAt;
};

// The pairing store counts from 2001-01-01 00:00:00 UTC.
constexpr qint64 storeEpoch = 978307200;

// The fraction of a second is cut off: 60.7 becomes 978307260, one minute past midnight UTC on
// 2001-01-01, which is then shown in local time.
std::string pairedText(double pairedAt) {
    const auto when = QDateTime::fromSecsSinceEpoch(storeEpoch + qint64(pairedAt));
    // To the minute: seconds would only make the line longer.
    QString format = QLocale().dateTimeFormat(QLocale::ShortFormat);
    format.remove(QStringLiteral(":ss"));
    return translate(texts::pairedOn).arg(QLocale().toString(when, format)).toStdString();
}

// Four hexadecimal digits of the device's identifier, hashed: the same
// for the same phone, and unlike for two phones nearly always.
std::string shortIdentifier(const std::string& deviceID) {
    // This is 32-bit FNV-1a, relying on unsigned overflow to wrap, then folded to 16 bits by
    // mixing the upper half into the lower: a hash of 0x811C9DC5 gives 0x811C ^ 0x9DC5 = 0x1CD9,
    // shown as #1CD9. With 65536 values, two phones can still share one.
    std::uint32_t hash = 2166136261u;
    for (const char c : deviceID) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    return fmt::format("#{:04X}", (hash ^ (hash >> 16)) & 0xffffu);
}

// The small print of each phone: nothing where its name is its own; when it
// paired, where that tells it from its namesakes; its short identifier
// besides, where even that does not.
std::vector<std::string> details(const std::vector<Known>& phones) {
    // The result has one entry for each phone, in the same order, and of() relies on that. Say
    // three phones are called Pixel, one paired on Monday and two within the same minute on
    // Tuesday: the first shows its date, the others their date and identifier. Phones without a
    // date, such as the connected ones, get the identifier alone.
    std::map<std::string, int> names;
    for (const auto& phone : phones) {
        ++names[phone.name];
    }
    std::vector<std::string> dates(phones.size());
    for (std::size_t i = 0; i < phones.size(); ++i) {
        if (names[phones[i].name] > 1 && phones[i].pairedAt) {
            dates[i] = pairedText(*phones[i].pairedAt);
        }
    }
    std::vector<std::string> out(phones.size());
    for (std::size_t i = 0; i < phones.size(); ++i) {
        if (names[phones[i].name] < 2) {
            continue;
        }
        bool dateTellsApart = !dates[i].empty();
        // The texts are compared and not the times, since two pairings in the same minute read
        // alike.
        for (std::size_t j = 0; j < phones.size(); ++j) {
            if (j != i && phones[j].name == phones[i].name && dates[j] == dates[i]) {
                dateTellsApart = false;
            }
        }
        out[i] = dateTellsApart     ? dates[i]
                 : dates[i].empty() ? shortIdentifier(phones[i].deviceID)
                                    : dates[i] + " · " + shortIdentifier(phones[i].deviceID);
    }
    return out;
}

// The port's move, then why phones cannot come; none when they can.
std::optional<std::string> warningFor(const AppModel& model, std::vector<std::string>& addresses) {
    // addresses is filled only when the server has failed; a port move alone leaves it as it came.
    // A failure with port 0 is worded as not listening at all, while for another port the words
    // depend on whether there is an address to type.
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

MenuContent MenuContent::of(const AppModel& model, const std::optional<std::string>& keychainNotice,
                            const std::optional<std::string>& displayServer) {
    MenuContent content;
    content.statusText = model.statusText();
    content.phoneConnected = !model.connectedPeers().empty();
    content.accessibilityCard = !model.isTrusted();
    content.keysState = model.keysState();
    // A connected phone shows that phones can come, so the warning and the addresses stay empty
    // then.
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
    // With one display there is nothing to choose, and the empty list hides the section. A
    // connector that equals the name is cleared so that it is not shown twice.
    if (model.displays().size() >= 2) {
        for (const auto& display : model.displays()) {
            std::string connector = model.displayConnector(display.id);
            if (connector == display.name) {
                connector.clear();
            }
            content.displays.push_back({display.id, display.name, std::move(connector)});
        }
    }
    content.presentationDisplay = model.presentationDisplay();
    // paired and content.paired are filled in one loop, so an index means the same phone in both
    // and in the result of details().
    std::vector<Known> paired;
    for (const auto& device : model.pairedDevices()) {
        paired.push_back({device.name, device.id, device.pairedAt});
        content.paired.push_back({device.id, device.name});
    }
    const auto pairedDetails = details(paired);
    for (std::size_t i = 0; i < pairedDetails.size(); ++i) {
        content.paired[i].detail = pairedDetails[i];
    }
    // A connected phone reads as its paired entry does, so that the two
    // lists show which of the namesakes is here; phones without an entry
    // are told apart among themselves.
    std::vector<Known> connected;
    for (const auto& peer : model.connectedPeers()) {
        connected.push_back({peer->deviceName(), peer->deviceID(), std::nullopt});
        content.connected.push_back({peer->id(), peer->deviceName()});
    }
    const auto connectedDetails = details(connected);
    for (std::size_t i = 0; i < connected.size(); ++i) {
        const auto entry =
            std::find_if(content.paired.begin(), content.paired.end(),
                         [&](const Phone& p) { return p.id == connected[i].deviceID; });
        // The paired entry wins even when its detail is empty; connectedDetails serves only phones
        // that the paired list does not hold.
        content.connected[i].detail =
            entry != content.paired.end() ? entry->detail : connectedDetails[i];
    }
    content.allowPairing = model.allowPairing();
    content.launchAtLogin = model.launchAtLogin();
    content.screenRecordingButton = !model.canRecordScreen();
    content.readLibreOffice = model.readLibreOffice();
    content.libreOfficeNote = noteText(model.libreOfficeNote());
    content.keychainNotice = keychainNotice;
    content.displayServer = displayServer;
    return content;
}

// The ID is looked up in paired on each call, so a phone removed meanwhile yields no question.
// MenuWindow::refresh takes that as its cue to forget the ID.
MenuContent MenuContent::askingToRemove(const std::optional<std::string>& deviceID) const {
    MenuContent content = *this;
    content.removalAsked.reset();
    if (deviceID) {
        const auto phone = std::find_if(paired.begin(), paired.end(),
                                        [&](const Phone& p) { return p.id == *deviceID; });
        if (phone != paired.end()) {
            content.removalAsked = *phone;
        }
    }
    return content;
}

// The order and conditions are those of MenuWindow::rebuild, which logs these names. A section
// added there has to be added here as well, or the log describes another menu than the one on
// screen.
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
