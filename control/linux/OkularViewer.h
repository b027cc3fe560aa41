#pragma once

// Okular on the session bus: org.kde.okular-<pid>, object /okular,
// interface org.kde.okular. currentPage() (from 1) and pages() read it,
// documentMetaData("Title") and currentDocument() name its document,
// goToPage(page) turns its pages (in the document and in a presentation),
// and slotTogglePresentation starts or ends its presentation. Toggling is
// why start and end look at `playing` first: a start while one plays must
// not end it.
//
// Its slotNextPage and kin are not used: they scroll the page view
// smoothly, and the page the scrolling ends on is taken back as the
// current one, undoing a command that came meanwhile (a second next, a
// jump). goToPage moves at once; next and previous are a jump from the page
// just read. It gives no reply, and ignores a page out of range, so the
// range is checked first.

#include "BusViewer.h"

namespace varelo {

class OkularViewer final : public BusViewer {
public:
    [[nodiscard]] bool handles(std::string_view identity) const override;
    [[nodiscard]] std::string_view appId() const override;
    [[nodiscard]] std::string_view busNamePrefix() const override;
    [[nodiscard]] Result<std::optional<std::string>, Error> document(
        SessionBus& bus, const std::string& name) const override;
    [[nodiscard]] Result<Reading, Error> read(SessionBus& bus,
                                              const std::string& name) const override;
    [[nodiscard]] Result<void, Error> perform(SessionBus& bus, const std::string& name,
                                              const Command& command, bool playing) const override;

private:
    [[nodiscard]] static Result<std::uint32_t, Error> number(SessionBus& bus,
                                                             const std::string& name,
                                                             const std::string& method);
    // None when the viewer offers no title; an error only when it stopped
    // answering.
    [[nodiscard]] static Result<std::optional<std::string>, Error> title(SessionBus& bus,
                                                                         const std::string& name);
    // Turns to the page (from 1).
    [[nodiscard]] static Result<void, Error> goTo(SessionBus& bus, const std::string& name,
                                                  std::int64_t page);
    // Calls a method that takes nothing and answers nothing.
    [[nodiscard]] static Result<void, Error> slot(SessionBus& bus, const std::string& name,
                                                  const std::string& method);
};

}  // namespace varelo
