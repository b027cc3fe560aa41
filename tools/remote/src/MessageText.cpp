#include "MessageText.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

namespace varelo::remote {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The well-formed UTF-8 sequence at the start of the text: its length and
// code point; a length of 0 when the bytes form none.
struct Sequence {
    std::size_t length = 0;
    std::uint32_t point = 0;
};

Sequence sequenceAt(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    Sequence sequence;
    if (lead < 0x80) {
        return {1, lead};
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        sequence = {2, lead & 0x1Fu};
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        sequence = {3, lead & 0x0Fu};
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        sequence = {4, lead & 0x07u};
    } else {
        return {};
    }
    if (text.size() < sequence.length) {
        return {};
    }
    for (std::size_t i = 1; i < sequence.length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return {};
        }
        sequence.point = sequence.point << 6 | (byte(i) & 0x3Fu);
    }
    const std::uint32_t point = sequence.point;
    const bool overlong =
        (sequence.length == 3 && point < 0x800) || (sequence.length == 4 && point < 0x10000);
    const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
    return overlong || surrogate || point > 0x10FFFF ? Sequence{} : sequence;
}

bool control(std::uint32_t point) {
    return point < 0x20 || (point >= 0x7F && point <= 0x9F);
}

std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    while (true) {
        const auto end = text.find('\n');
        out.push_back(printable(text.substr(0, end)));
        if (end == std::string_view::npos) {
            return out;
        }
        text.remove_prefix(end + 1);
    }
}

std::string appLabel(PresentationApp app) {
    switch (app) {
        case PresentationApp::keynote:
            return "Keynote";
        case PresentationApp::powerPoint:
            return "PowerPoint";
        case PresentationApp::googleSlides:
            return "Google Slides";
        case PresentationApp::pdf:
            return "PDF viewer";
        case PresentationApp::impress:
            return "Impress";
        case PresentationApp::other:
            return "other application";
    }
    return "application";
}

std::string permissionLabel(HostPermission permission) {
    switch (permission) {
        case HostPermission::accessibility:
            return "key strokes (to change slides)";
        case HostPermission::screenRecording:
            return "screen capture (for the magnifier)";
        case HostPermission::automation:
            return "automation (to read the slide status)";
    }
    return "unknown";
}

std::string dimension(double value) {
    return std::trunc(value) == value && std::abs(value) < 1e9
               ? fmt::format("{}", static_cast<long long>(value))
               : fmt::format("{}", value);
}

std::string slideText(const PresentationStatus& status) {
    if (!status.slide) {
        return "";
    }
    return status.slideCount ? fmt::format("slide {} of {}", *status.slide, *status.slideCount)
                             : fmt::format("slide {}", *status.slide);
}

std::string appText(const PresentationStatus& status) {
    if (status.appName && !status.appName->empty()) {
        return printable(*status.appName);
    }
    return status.app ? appLabel(*status.app) : "no presentation application";
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const Sequence sequence = sequenceAt(text);
        if (sequence.length == 1 && sequence.point == '\t') {
            out += ' ';
        } else if (sequence.length == 0 || control(sequence.point)) {
            out += kReplacement;
        } else {
            out += text.substr(0, sequence.length);
        }
        text.remove_prefix(std::max<std::size_t>(sequence.length, 1));
    }
    return out;
}

std::vector<std::string> describeHost(const HostInfo& host) {
    std::string heading = "host: " + printable(host.name) + " (" + printable(host.platform);
    if (!host.appVersion.empty()) {
        heading += ", version " + printable(host.appVersion);
    }
    std::vector<std::string> out{heading + ")"};
    // Numbered in the host's order: what `display N` takes.
    for (std::size_t i = 0; i < host.displays.size(); ++i) {
        const DisplayInfo& display = host.displays[i];
        std::string line =
            fmt::format("  display {}: {}, {}x{}", i + 1, printable(display.name),
                        dimension(display.width), dimension(display.height));
        if (display.isMain) {
            line += ", main";
        }
        if (display.id == host.presentationDisplay) {
            line += ", presenting";
        }
        out.push_back(line);
    }
    if (!host.missingPermissions.empty()) {
        std::string line = "  missing permissions: ";
        for (std::size_t i = 0; i < host.missingPermissions.size(); ++i) {
            line += (i ? ", " : "") + permissionLabel(host.missingPermissions[i]);
        }
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> describeStatus(const PresentationStatus& status) {
    std::string line = "status: " + appText(status);
    line += status.isPlaying ? ", playing" : ", not playing";
    if (const auto slide = slideText(status); !slide.empty()) {
        line += ", " + slide;
    }
    if (status.blank != BlankScreen::none) {
        line += status.blank == BlankScreen::black ? ", blanked black" : ", blanked white";
    }
    if (status.appOverride) {
        line += ", app chosen: " + appLabel(*status.appOverride);
    }
    std::vector<std::string> out{line};
    if (status.notes && !status.notes->empty()) {
        out.emplace_back("  notes:");
        auto notes = lines(*status.notes);
        while (!notes.empty() && notes.back().empty()) {
            notes.pop_back();
        }
        for (const auto& note : notes) {
            out.push_back(note.empty() ? "" : "    " + note);
        }
    }
    return out;
}

std::vector<std::string> describe(const ServerMessage& message) {
    if (const auto* welcome = message.as<ServerMessage::Welcome>()) {
        return describeHost(welcome->info);
    }
    if (const auto* status = message.as<ServerMessage::Status>()) {
        return describeStatus(status->status);
    }
    if (const auto* notice = message.as<ServerMessage::Notice>()) {
        return lines(notice->text);
    }
    return {"pong"};
}

std::string statusLine(const std::string& hostName,
                       const std::optional<PresentationStatus>& status) {
    std::string line = printable(hostName) + ": ";
    if (!status) {
        return line + "waiting for the status";
    }
    std::string slide = slideText(*status);
    line += slide.empty() ? appText(*status) : slide;
    line += status->isPlaying ? ", playing" : ", not playing";
    if (status->blank != BlankScreen::none) {
        line += status->blank == BlankScreen::black ? ", blanked black" : ", blanked white";
    }
    return line;
}

}  // namespace varelo::remote
