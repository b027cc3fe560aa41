#pragma once

// One PDF viewer as it shows itself on the session bus: the name its process
// owns there, how its page, page count and document are read, and how it
// turns pages. PdfViewerBridge holds one for each viewer it knows and calls
// read() and perform() on its own executor.
//
// A viewer says nothing on the bus about a presentation: whether one plays
// is asked of the window system, on the main executor, and handed in.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SessionBus.h"
#include "varelo/base/Result.h"
#include "varelo/control/PresentationBridge.h"

namespace varelo {

class BusViewer {
public:
    using Reading = PresentationBridge::Reading;
    using Command = PresentationBridge::Command;
    using Error = PresentationBridge::Error;

    // The longest title taken from a viewer, in bytes.
    static constexpr std::size_t maximumTitle = 1024;

    virtual ~BusViewer() = default;

    // Whether the application's identity (its window class) is this viewer.
    [[nodiscard]] virtual bool handles(std::string_view identity) const = 0;
    // The identity its windows carry on Wayland (its app_id), which
    // handles() takes.
    [[nodiscard]] virtual std::string_view appId() const = 0;
    // The name the viewer's process owns on the session bus: the prefix,
    // then the process id.
    [[nodiscard]] virtual std::string_view busNamePrefix() const = 0;
    [[nodiscard]] std::string busName(std::int32_t processIdentifier) const {
        return std::string(busNamePrefix()) + std::to_string(processIdentifier);
    }
    // Whether a name on the bus is one of this viewer's processes.
    [[nodiscard]] bool ownsBusName(std::string_view name) const;

    // The path or URL of the document it shows; none without one. An error
    // only when it no longer answers.
    [[nodiscard]] virtual Result<std::optional<std::string>, Error> document(
        SessionBus& bus, const std::string& name) const = 0;

    // Page (from 1), count and title; `playing` is left to the caller.
    [[nodiscard]] virtual Result<Reading, Error> read(SessionBus& bus,
                                                      const std::string& name) const = 0;
    [[nodiscard]] virtual Result<void, Error> perform(SessionBus& bus, const std::string& name,
                                                      const Command& command,
                                                      bool playing) const = 0;

    // The page (from 1) a page command leads to from `page` of `count`:
    // next on the last page and previous on the first stay where they are;
    // none for a page out of range, or a command that turns no page.
    [[nodiscard]] static std::optional<std::int64_t> pageAfter(const Command& command,
                                                               std::int64_t page,
                                                               std::int64_t count);
    // A document's title from its path or URL: the file's name, bounded;
    // none for an empty one.
    [[nodiscard]] static std::optional<std::string> fileTitle(std::string_view location);
    // Which of the documents (paths or URLs, as document() gives them) a
    // window titled `title` shows: the one whose path is the title, else
    // the one with the longest file name the title contains. None when no
    // document fits, or two fit equally well.
    [[nodiscard]] static std::optional<std::size_t> documentShownIn(
        std::string_view title, const std::vector<std::optional<std::string>>& documents);
    // The text cut to maximumTitle bytes, between two characters; none when
    // it is empty.
    [[nodiscard]] static std::optional<std::string> boundedTitle(std::string_view text);
};

}  // namespace varelo
