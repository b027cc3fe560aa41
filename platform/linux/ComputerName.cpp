#include "varelo/platform/ComputerName.h"

#include <limits.h>
#include <unistd.h>

#include <sstream>

#include "varelo/platform/PrivateFile.h"
#include "varelo/platform/ValidUtf8.h"

namespace varelo {
namespace {

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// A value in the environment-file form systemd writes: unquoted (a
// backslash takes the next character as it is), in single quotes (taken as
// it is), or in double quotes (a backslash escapes ", \, ` and $ only).
std::string unquoted(std::string_view value) {
    std::string result;
    char quote = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quote == '\'') {
            if (c == '\'') {
                quote = 0;
            } else {
                result += c;
            }
        } else if (quote == '"') {
            if (c == '"') {
                quote = 0;
            } else if (c == '\\' && i + 1 < value.size() &&
                       std::string_view("\"\\`$").find(value[i + 1]) != std::string_view::npos) {
                result += value[++i];
            } else {
                result += c;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '\\' && i + 1 < value.size()) {
            result += value[++i];
        } else {
            result += c;
        }
    }
    return result;
}

std::optional<std::string> prettyHostName(const std::filesystem::path& machineInfo) {
    const auto contents = PrivateFile::read(machineInfo);
    if (!contents.ok() || !contents->has_value()) {
        return std::nullopt;
    }
    std::istringstream lines(**contents);
    std::string line;
    std::optional<std::string> name;
    while (std::getline(lines, line)) {
        const std::string text = trimmed(line);
        constexpr std::string_view key = "PRETTY_HOSTNAME=";
        if (text.starts_with(key)) {
            // The last assignment wins, as when the file is sourced.
            name = trimmed(unquoted(trimmed(std::string_view(text).substr(key.size()))));
        }
    }
    if (!name || name->empty()) {
        return std::nullopt;
    }
    return validUtf8(*name);
}

std::optional<std::string> hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return std::nullopt;
    }
    return validUtf8(name);
}

}  // namespace

std::optional<std::string> computerName(const std::filesystem::path& machineInfo) {
    if (auto pretty = prettyHostName(machineInfo)) {
        return pretty;
    }
    return hostName();
}

}  // namespace varelo
