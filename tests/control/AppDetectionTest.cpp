#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "varelo/control/AppDetection.h"

namespace varelo {
namespace {

using App = PresentationApp;

struct Case {
    std::optional<std::string> identity;
    std::optional<std::string> title;
    PresentationApp app;
};

void expectDetected(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identity.value_or("(no identity)") + " / " + c.title.value_or("(no title)"));
        const auto identity =
            c.identity ? std::optional<std::string_view>(*c.identity) : std::nullopt;
        const auto title = c.title ? std::optional<std::string_view>(*c.title) : std::nullopt;
        EXPECT_EQ(caseName(detectApp(identity, title)), caseName(c.app));
    }
}

TEST(AppDetection, BundleIdentifiersAreComparedExactly) {
    expectDetected({
        {"com.apple.iWork.Keynote", std::nullopt, App::keynote},
        {"com.apple.Keynote", "Deck - Google Slides", App::keynote},
        {"com.microsoft.Powerpoint", std::nullopt, App::powerPoint},
        {"com.microsoft.powerpoint", std::nullopt, App::other},
        {"org.libreoffice.script", std::nullopt, App::impress},
        {"org.openoffice.script", std::nullopt, App::impress},
        {"com.apple.Preview", std::nullopt, App::pdf},
        {"com.adobe.Reader", std::nullopt, App::pdf},
        {"com.readdle.PDFExpert-Mac", std::nullopt, App::pdf},
        {"com.apple.preview", std::nullopt, App::other},
        {"com.apple.Keynote ", std::nullopt, App::other},
        {"", std::nullopt, App::other},
        {std::nullopt, "Deck - Google Slides", App::other},
        {"com.apple.TextEdit", "Deck - Google Slides", App::other},
    });
}

TEST(AppDetection, WindowClassesOfX11ProgramsIgnoreAsciiCase) {
    expectDetected({
        // As xprop shows them on Debian 12 (instance, class).
        {"libreoffice-impress", "deck.odp - LibreOffice Impress", App::impress},
        {"LibreOffice 7.4", "Presenting: deck", App::impress},
        {"Evince", std::nullopt, App::pdf},
        {"Atril", std::nullopt, App::pdf},
        {"okular", std::nullopt, App::pdf},
        {"Zathura", std::nullopt, App::pdf},
        {"qpdfview", std::nullopt, App::pdf},
        {"MuPDF", std::nullopt, App::pdf},
        {"evince", std::nullopt, App::pdf},
        // Other versions of LibreOffice carry other numbers.
        {"LibreOffice 24.2.1", std::nullopt, App::impress},
        {"libreoffice 7", std::nullopt, App::impress},
        // Not a slideshow: other LibreOffice programs, no version, no space.
        {"libreoffice", std::nullopt, App::other},
        {"libreoffice-writer", std::nullopt, App::other},
        {"LibreOffice", std::nullopt, App::other},
        {"LibreOffice ", std::nullopt, App::other},
        {"LibreOffice  7.4", std::nullopt, App::other},
        {"LibreOffice 7.4 beta", std::nullopt, App::other},
        {"LibreOffice .4", std::nullopt, App::other},
        {"LibreOffice7.4", std::nullopt, App::other},
        {"evince2", std::nullopt, App::other},
        {"org.gnome.Evince", std::nullopt, App::other},
    });
}

TEST(AppDetection, AppIdsOfNativeWaylandPrograms) {
    expectDetected({
        // As sway's foreign-toplevel manager shows them on Debian 12.
        {"org.pwmt.zathura", "/home/ann/deck.pdf", App::pdf},
        {"org.kde.okular", "deck.pdf  — Okular", App::pdf},
        {"evince", "deck.pdf", App::pdf},
        {"libreoffice-impress", "Presenting: deck", App::impress},
        {"chromium", "Plan - Google Slides - Chromium", App::googleSlides},
        {"chromium", "deck.pdf - Chromium", App::other},
        // Near misses of those.
        {"org.pwmt", std::nullopt, App::other},
        {"org.kde.okular.viewer", std::nullopt, App::other},
        {"libreoffice-startcenter", std::nullopt, App::other},
    });
}

TEST(AppDetection, ABrowserIsGoogleSlidesOnlyWhenItsTitleSaysSo) {
    expectDetected({
        {"com.apple.Safari", "Quarterly review - Google Slides", App::googleSlides},
        {"com.apple.Safari", "quarterly review - google slides", App::googleSlides},
        {"com.apple.Safari", std::nullopt, App::other},
        {"com.apple.Safari", "", App::other},
        {"com.apple.Safari", "Quarterly review - Google Docs", App::other},
        {"com.apple.Safari", "Google Slide", App::other},
        {"com.google.Chrome", "Bilan - Google スライド", App::googleSlides},
        {"com.google.Chrome", "Bilan – Google Présentations", App::googleSlides},
        {"com.brave.Browser", "Deck - Presentaciones de Google", App::googleSlides},
        {"com.vivaldi.Vivaldi", "Deck - Google Slaytlar", App::googleSlides},
        {"org.mozilla.firefox", "Deck - Google 프레젠테이션", App::googleSlides},
        // Case rules beyond ASCII.
        {"com.google.Chrome", "DECK - GOOGLE PRÄSENTATIONEN", App::googleSlides},
        {"com.google.Chrome", "deck - google презентации", App::googleSlides},
        {"com.google.Chrome", "DECK - GOOGLE PRÆSENTATIONER", App::googleSlides},
        {"com.google.Chrome", "Deck - Apresentações Google", App::googleSlides},
        // Linux browsers by window class; titles as the browsers write them.
        {"Chromium", "Quarterly - Google Slides - Chromium", App::googleSlides},
        {"firefox-esr", "Quarterly - Google Slides — Mozilla Firefox", App::googleSlides},
        {"firefox", "Quarterly - Google Slides — Mozilla Firefox", App::googleSlides},
        {"Google-chrome", "Quarterly - Google Slides - Google Chrome", App::googleSlides},
        {"Brave-browser", "Quarterly - Google Slides - Brave", App::googleSlides},
        {"Vivaldi-stable", "Quarterly - Google Slides - Vivaldi", App::googleSlides},
        {"Opera", "Quarterly - Google Slides - Opera", App::googleSlides},
        {"Microsoft-edge", "Quarterly - Google Slides - Microsoft Edge", App::googleSlides},
        {"Chromium", "Inbox - Chromium", App::other},
        // Firefox's instance name is no browser identity.
        {"Navigator", "Quarterly - Google Slides — Mozilla Firefox", App::other},
        // A PDF viewer showing a file so named is still a PDF viewer.
        {"Evince", "Google Slides.pdf", App::pdf},
    });
}

TEST(AppDetection, TitlesThatAreNotUtf8AreReadSafely) {
    const std::string broken = "\xff\xfe Deck \xc3 - Google Slides \xed\xa0\x80 \xf4\x90\x80\x80";
    const std::string truncated = "Deck - Google Slid\xe3\x82";
    expectDetected({
        {"Chromium", broken, App::googleSlides},
        {"Chromium", truncated, App::other},
        {"Chromium", std::string("Google\0Slides", 13), App::other},
    });
}

TEST(AppDetection, ApplicationIdentityIsTheWindowClass) {
    EXPECT_EQ(applicationIdentity("chromium (/home/ana/.config/x)", "Chromium"), "Chromium");
    EXPECT_EQ(applicationIdentity("Navigator", "firefox-esr"), "firefox-esr");
    EXPECT_EQ(applicationIdentity("xterm", ""), "xterm");
    EXPECT_EQ(applicationIdentity("", ""), "");
}

TEST(AppDetection, EachKindHasItsIdentifierSet) {
    struct Row {
        PresentationApp app;
        std::vector<std::string> members;
        std::vector<std::string> strangers;
    };
    const std::vector<Row> rows{
        {App::keynote, {"com.apple.Keynote", "com.apple.iWork.Keynote"}, {"Evince"}},
        {App::powerPoint, {"com.microsoft.Powerpoint"}, {"com.apple.Keynote"}},
        {App::googleSlides, {"com.apple.Safari", "Chromium", "firefox-esr"}, {"Evince"}},
        {App::pdf, {"com.apple.Preview", "com.adobe.Acrobat", "okular"}, {"Chromium"}},
        {App::impress, {"org.libreoffice.script", "LibreOffice 7.4"}, {"libreoffice"}},
        {App::other, {}, {"com.apple.Keynote", "Chromium", "Evince", ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(caseName(row.app));
        const BundleIdentifierSet set = bundleIDsFor(row.app);
        for (const std::string& member : row.members) {
            EXPECT_TRUE(set.contains(member)) << member;
        }
        for (const std::string& stranger : row.strangers) {
            EXPECT_FALSE(set.contains(stranger)) << stranger;
        }
    }
    EXPECT_TRUE(acrobatBundleIDs.contains("com.adobe.Acrobat.Pro"));
    EXPECT_FALSE(acrobatBundleIDs.contains("com.apple.Preview"));
    for (std::string_view acrobat : acrobatBundleIDs.bundleIDs()) {
        EXPECT_TRUE(pdfViewerBundleIDs.contains(acrobat)) << acrobat;
    }
    // Window classes never stand in for bundle identifiers.
    EXPECT_FALSE(browserBundleIDs.containsWindowClass("com.apple.Safari"));
    EXPECT_TRUE(browserBundleIDs.containsWindowClass("Chromium"));
}

}  // namespace
}  // namespace varelo
