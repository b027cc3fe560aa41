#include "varelo/platform/LibreOfficePipeItem.h"

#include <algorithm>

namespace varelo {
namespace {

using Item = RegistryModifications::Item;

bool setsConnection(const Item& item) {
    return item.path == LibreOfficePipeItem::path &&
           std::any_of(item.properties.begin(), item.properties.end(),
                       [](const auto& p) { return p.name == LibreOfficePipeItem::property; });
}

bool isOurs(const Item& item) {
    return setsConnection(item) && item.children == 1 && item.properties.size() == 1 &&
           item.properties.front().value == LibreOfficePipeItem::value;
}

}  // namespace

LibreOfficePipeItem::Found LibreOfficePipeItem::find(const RegistryModifications& registry) {
    Found found = Found::none;
    for (const Item& item : registry.items()) {
        if (!setsConnection(item)) {
            continue;
        }
        if (!isOurs(item)) {
            return Found::others;
        }
        found = Found::ours;
    }
    return found;
}

std::string LibreOfficePipeItem::added(std::string_view file,
                                       const RegistryModifications& registry) {
    std::string out(file.substr(0, registry.insertAt()));
    if (registry.emptyRoot()) {
        // "<oor:items .../>" becomes "<oor:items ...>\n<item/>\n</oor:items>".
        out += ">\n";
        out += text;
        out += "\n</oor:items>";
        out += file.substr(registry.insertAt() + 2);
        return out;
    }
    const bool lineStart = registry.insertAt() == 0 || file[registry.insertAt() - 1] == '\n';
    if (!lineStart) {
        out += '\n';
    }
    out += text;
    out += '\n';
    out += file.substr(registry.insertAt());
    return out;
}

std::string LibreOfficePipeItem::removed(std::string_view file,
                                         const RegistryModifications& registry) {
    std::string out;
    std::size_t kept = 0;
    for (const Item& item : registry.items()) {
        if (!isOurs(item)) {
            continue;
        }
        out += file.substr(kept, item.begin - kept);
        kept = item.end;
        if (file.substr(kept, 2) == "\r\n") {
            kept += 2;
        } else if (file.substr(kept, 1) == "\n") {
            kept += 1;
        }
    }
    out += file.substr(kept);
    return out;
}

std::string LibreOfficePipeItem::newFile() {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
        "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
    out += text;
    out += "\n</oor:items>\n";
    return out;
}

}  // namespace varelo
