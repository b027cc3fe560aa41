#pragma once

// The one setting Varelo adds to a LibreOffice profile: the connection URL
// that makes LibreOffice, from its next start, offer UNO on a named pipe
// (a Unix socket /tmp/OSL_PIPE_<uid>_varelo, owned by the user). The item
// is written exactly as LibreOffice itself writes it, so that its sorted
// rewrite on exit keeps it byte for byte, and it is found again by path,
// property name and value wherever that rewrite has moved it.

#include <string>
#include <string_view>

#include "varelo/platform/RegistryModifications.h"

namespace varelo {

class LibreOfficePipeItem {
public:
    static constexpr std::string_view pipeName = "varelo";
    static constexpr std::string_view path = "/org.openoffice.Setup/Office";
    static constexpr std::string_view property = "ooSetupConnectionURL";
    static constexpr std::string_view value = "pipe,name=varelo;urp;StarOffice.ComponentContext";
    static constexpr std::string_view text =
        "<item oor:path=\"/org.openoffice.Setup/Office\"><prop oor:name=\"ooSetupConnectionURL\" "
        "oor:op=\"fuse\"><value>pipe,name=varelo;urp;StarOffice.ComponentContext</value></prop>"
        "</item>";

    enum class Found {
        none,
        // Our item, and no other connection URL.
        ours,
        // A connection URL of someone else's (another value, or in an item
        // that sets more than it): not ours to change.
        others,
    };

    [[nodiscard]] static Found find(const RegistryModifications& registry);

    // The file's text with our item added as the root's last item, every
    // other byte kept. The registry must have been scanned from this text.
    [[nodiscard]] static std::string added(std::string_view file,
                                           const RegistryModifications& registry);
    // The file's text without our items (and the line break that ended
    // each), every other byte kept.
    [[nodiscard]] static std::string removed(std::string_view file,
                                             const RegistryModifications& registry);
    // A whole registry file holding only our item, for a profile LibreOffice
    // has not made yet: it fills in the rest at its first start.
    [[nodiscard]] static std::string newFile();
};

}  // namespace varelo
