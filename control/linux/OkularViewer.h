#pragma once

// Okular on the session bus: org.kde.okular-<pid>, object /okular,
// interface org.kde.okular. currentPage() (from 1) and pages() read it,
// documentMetaData("Title") and currentDocument() name its document;
// slotNextPage, slotPreviousPage, slotGotoFirst and slotGotoLast turn its
// pages, goToPage(page) (which gives no reply, and ignores a page out of
// range) jumps, and slotTogglePresentation starts or ends its presentation.
// Toggling is why start and end look at `playing` first: a start while one
// plays must not end it.

#include "BusViewer.h"

namespace varelo {

class OkularViewer final : public BusViewer {
public:
    [[nodiscard]] bool handles(std::string_view identity) const override;
    [[nodiscard]] std::string busName(std::int32_t processIdentifier) const override;
    [[nodiscard]] Result<Reading, Error> read(SessionBus& bus,
                                              const std::string& name) const override;
    [[nodiscard]] Result<void, Error> perform(SessionBus& bus, const std::string& name,
                                              const Command& command,
                                              bool playing) const override;

private:
    [[nodiscard]] static Result<std::uint32_t, Error> number(SessionBus& bus,
                                                             const std::string& name,
                                                             const std::string& method);
    // None when the viewer offers no title; an error only when it stopped
    // answering.
    [[nodiscard]] static Result<std::optional<std::string>, Error> title(SessionBus& bus,
                                                                         const std::string& name);
    // Calls a method that takes nothing and answers nothing.
    [[nodiscard]] static Result<void, Error> slot(SessionBus& bus, const std::string& name,
                                                  const std::string& method);
};

}  // namespace varelo
