/*
 * Runs a table of application kinds and identities through applicationName and compares the text
 * shown for each. The kind settles the name for Google Slides, even with no identity at all.
 * Elsewhere a known identity gets its spelled-out name, and an unknown one passes through
 * unchanged. With neither a settling kind nor an identity the result is no name, not an empty
 * string.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "varelo/control/ApplicationName.h"

namespace varelo {
namespace {

using App = PresentationApp;

TEST(ApplicationName, IsTheNamePeopleUseNeverAWindowClass) {
    struct Case {
        App kind;
        std::optional<std::string> identity;
        // Equal to identity in each row here, so these rows do not tell which of the two texts a
        // name was taken from.
        std::optional<std::string> systemName;
        std::optional<std::string> name;
    };
    // The kind matters for LibreOffice: "LibreOffice 7.4" under impress loses its version and
    // becomes "LibreOffice Impress", while "LibreOffice" under other stays as it is.
    const std::vector<Case> cases{
        {App::impress, "libreoffice-impress", "libreoffice-impress", "LibreOffice Impress"},
        {App::impress, "LibreOffice 7.4", "LibreOffice 7.4", "LibreOffice Impress"},
        {App::impress, "LibreOffice 24.2.1", "LibreOffice 24.2.1", "LibreOffice Impress"},
        {App::pdf, "okular", "okular", "Okular"},
        {App::pdf, "Zathura", "Zathura", "Zathura"},
        {App::pdf, "org.pwmt.zathura", "org.pwmt.zathura", "Zathura"},
        {App::pdf, "org.kde.okular", "org.kde.okular", "Okular"},
        {App::other, "chromium", "chromium", "Chromium"},
        {App::pdf, "Evince", "Evince", "Evince"},
        {App::pdf, "Atril", "Atril", "Atril"},
        {App::pdf, "qpdfview", "qpdfview", "qpdfview"},
        {App::pdf, "MuPDF", "MuPDF", "MuPDF"},
        {App::other, "firefox-esr", "firefox-esr", "Firefox"},
        {App::other, "Chromium", "Chromium", "Chromium"},
        {App::other, "Google-chrome", "Google-chrome", "Google Chrome"},
        {App::other, "Microsoft-edge", "Microsoft-edge", "Microsoft Edge"},
        // Google Slides whichever browser holds it, or the override aims at.
        {App::googleSlides, "Chromium", "Chromium", "Google Slides"},
        {App::googleSlides, "gedit", "gedit", "Google Slides"},
        {App::googleSlides, std::nullopt, std::nullopt, "Google Slides"},
        // The kind the phone chose does not rename another program.
        {App::impress, "gedit", "gedit", "gedit"},
        {App::other, "XTerm", "XTerm", "XTerm"},
        {App::other, "libreoffice-writer", "libreoffice-writer", "libreoffice-writer"},
        {App::other, "LibreOffice", "LibreOffice", "LibreOffice"},
        {App::other, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(caseName(c.kind)) + " / " + c.identity.value_or("(none)"));
        // The last two fields are 1 in each row, so differences between names come from the kind
        // and the texts alone.
        EXPECT_EQ(applicationName(c.kind, RunningApplication{c.identity, c.systemName, 1, 1}),
                  c.name);
    }
}

}  // namespace
}  // namespace varelo
