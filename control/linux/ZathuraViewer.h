#pragma once

// Zathura on the session bus: org.pwmt.zathura.PID-<pid>, whose object
// /org/pwmt/zathura has the properties pagenumber (from 0), numberofpages
// and filename, read together with GetAll, and GotoPage(page from 0), which
// says whether it turned. It offers no presentation call: starting and
// ending one are refused, and its keys do it. Next and previous go through
// GotoPage from the page just read.

#include "BusViewer.h"

namespace varelo {

class ZathuraViewer final : public BusViewer {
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
    struct State {
        // From 0; both 0 without a document.
        std::uint32_t page = 0;
        std::uint32_t count = 0;
        std::string file;
    };
    [[nodiscard]] static Result<State, Error> state(SessionBus& bus, const std::string& name);
    // Turns to the page (from 1).
    [[nodiscard]] static Result<void, Error> goTo(SessionBus& bus, const std::string& name,
                                                  std::int64_t page);
};

}  // namespace varelo
