#include "varelo/platform/XdgAutostartLoginItem.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <system_error>

#include "varelo/platform/PrivateFile.h"
#include "varelo/platform/ValidUtf8.h"

namespace varelo {
namespace {

constexpr const char* entryName = "varelo.desktop";

std::string describe(const std::error_code& error) {
    return error.message();
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(" \t\r") - first + 1));
}

// Whether the "[Desktop Entry]" group turns the entry off, as a user's
// desktop settings do: Hidden=true (the XDG rule), or
// X-GNOME-Autostart-enabled=false (GNOME's switch, honoured by others).
bool turnedOff(const std::string& contents) {
    std::istringstream lines(contents);
    std::string line;
    bool inMainGroup = false;
    while (std::getline(lines, line)) {
        const std::string text = trimmed(line);
        if (text.empty() || text[0] == '#') {
            continue;
        }
        if (text[0] == '[') {
            inMainGroup = text == "[Desktop Entry]";
            continue;
        }
        const auto equals = text.find('=');
        if (!inMainGroup || equals == std::string::npos) {
            continue;
        }
        const std::string key = trimmed(std::string_view(text).substr(0, equals));
        const std::string value = trimmed(std::string_view(text).substr(equals + 1));
        if ((key == "Hidden" && value == "true") ||
            (key == "X-GNOME-Autostart-enabled" && value == "false")) {
            return true;
        }
    }
    return false;
}

}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(std::filesystem::path configHome,
                                             std::optional<std::filesystem::path> executable)
    : entry_(std::move(configHome) / "autostart" / entryName), executable_(std::move(executable)) {}

bool XdgAutostartLoginItem::enabled() {
    const auto contents = PrivateFile::read(entry_);
    return contents.ok() && contents->has_value() && !turnedOff(**contents);
}

Result<void, std::string> XdgAutostartLoginItem::registerItem() {
    std::filesystem::path executable;
    if (executable_) {
        executable = *executable_;
    } else {
        executable = VARELO_TRY(thisProgram());
    }
    const std::string exec = VARELO_TRY(execValue(executable));
    const std::string contents = fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Varelo\n"
        "Comment=Phone presentation remote\n"
        "Exec={}\n"
        "Icon=io.varelo.Varelo\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n",
        exec);
    // Replaced whole, so a session starting meanwhile never reads half an
    // entry.
    const auto written = PrivateFile::write(entry_, contents);
    if (!written.ok()) {
        return fail(fmt::format("cannot write {}: {}", entry_.string(), describe(written.error())));
    }
    return {};
}

Result<void, std::string> XdgAutostartLoginItem::unregisterItem() {
    std::error_code error;
    std::filesystem::remove(entry_, error);
    if (error) {
        return fail(fmt::format("cannot remove {}: {}", entry_.string(), describe(error)));
    }
    return {};
}

Result<std::string, std::string> XdgAutostartLoginItem::execValue(
    const std::filesystem::path& executable) {
    const std::string path = executable.string();
    if (!executable.is_absolute()) {
        return fail(fmt::format("the program's path is not absolute: {}", validUtf8(path)));
    }
    if (validUtf8(path) != path) {
        return fail(std::string("the program's path is not UTF-8, which a desktop entry needs"));
    }
    // The Exec rules: an argument in double quotes, with a backslash before
    // each ", `, $ and backslash, and every % doubled. The file's own string
    // rule then doubles every backslash once more.
    std::string value = "\"";
    for (const char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return fail(std::string("the program's path holds a control character"));
        }
        switch (c) {
            case '"':
            case '`':
            case '$':
                value += "\\\\";
                value += c;
                break;
            case '\\':
                value += "\\\\\\\\";
                break;
            case '%':
                value += "%%";
                break;
            default:
                value += c;
        }
    }
    value += '"';
    return value;
}

Result<std::filesystem::path, std::string> XdgAutostartLoginItem::thisProgram() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return fail(fmt::format("cannot find this program's path: {}", describe(error)));
    }
    // A program replaced while it runs (an upgrade) reads as "<path> (deleted)";
    // the new program is at the path itself.
    constexpr std::string_view deleted = " (deleted)";
    const std::string text = self.string();
    if (text.ends_with(deleted) && !std::filesystem::exists(self)) {
        self = text.substr(0, text.size() - deleted.size());
    }
    return self;
}

}  // namespace varelo
