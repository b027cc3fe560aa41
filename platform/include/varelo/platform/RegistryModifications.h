#pragma once

// What a LibreOffice user profile's registrymodifications.xcu sets: the
// <item> elements directly inside its <oor:items> root, each with where its
// bytes lie in the text, so that one item can be added or taken out while
// every other byte stays as it was.
//
// LibreOffice writes one item a line:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <oor:items xmlns:oor="http://openoffice.org/2001/registry" ...>
//   <item oor:path="/org.openoffice.Setup/Office"><prop oor:name="..."
//   oor:op="fuse"><value>...</value></prop></item>
//   </oor:items>
//
// but the scanner relies on no line break. It reads the whole text as XML
// and refuses what is not well-formed (unclosed or crossed elements, stray
// '<' or '&', unknown entities, a second root, text outside the root), a
// document type declaration (never in a file LibreOffice wrote), and a root
// other than <oor:items> with the registry's namespace. A file it refuses is
// left alone by whoever asked.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "varelo/base/Result.h"

namespace varelo {

class RegistryModifications {
public:
    static constexpr std::string_view registryNamespace = "http://openoffice.org/2001/registry";

    // A <prop> directly inside an item.
    struct Property {
        std::string name;  // oor:name
        // The text of its <value> child, entities decoded; none without one.
        std::optional<std::string> value;
    };
    struct Item {
        // The item's bytes: from its '<' to just past its closing '>'.
        std::size_t begin = 0;
        std::size_t end = 0;
        std::string path;  // oor:path
        std::vector<Property> properties;
        // How many elements the item holds directly, <prop> or other.
        std::size_t children = 0;
    };

    // The items of a registry file, or a sentence saying why the text is not one.
    [[nodiscard]] static Result<RegistryModifications, std::string> scan(std::string_view text);

    [[nodiscard]] const std::vector<Item>& items() const { return items_; }
    // Where a new last item goes: at the start of the line that closes the
    // root, or right before the closing tag when that shares a line.
    [[nodiscard]] std::size_t insertAt() const { return insertAt_; }
    // The root closes itself (<oor:items .../>): a new item needs the root
    // opened, from the '/' at insertAt().
    [[nodiscard]] bool emptyRoot() const { return emptyRoot_; }

private:
    friend class RegistryScanner;

    std::vector<Item> items_;
    std::size_t insertAt_ = 0;
    bool emptyRoot_ = false;
};

}  // namespace varelo
