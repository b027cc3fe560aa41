#include "varelo/control/ApplicationName.h"

#include <array>
#include <string_view>

#include "varelo/control/AppDetection.h"

namespace varelo {
namespace {

struct Named {
    BundleIdentifierSet identities;
    std::string_view name;
};

template <std::size_t N>
constexpr BundleIdentifierSet windowClasses(const std::array<std::string_view, N>& classes) {
    return BundleIdentifierSet({}, classes);
}

constexpr std::array<std::string_view, 2> okular{"okular", "org.kde.okular"};
constexpr std::array<std::string_view, 2> zathura{"zathura", "org.pwmt.zathura"};
constexpr std::array<std::string_view, 1> evince{"evince"};
constexpr std::array<std::string_view, 1> atril{"atril"};
constexpr std::array<std::string_view, 1> qpdfview{"qpdfview"};
constexpr std::array<std::string_view, 1> mupdf{"mupdf"};
constexpr std::array<std::string_view, 2> firefox{"firefox", "firefox-esr"};
constexpr std::array<std::string_view, 1> chromium{"chromium"};
constexpr std::array<std::string_view, 1> chrome{"google-chrome"};
constexpr std::array<std::string_view, 1> brave{"brave-browser"};
constexpr std::array<std::string_view, 1> vivaldi{"vivaldi-stable"};
constexpr std::array<std::string_view, 1> opera{"opera"};
constexpr std::array<std::string_view, 1> edge{"microsoft-edge"};

constexpr std::array<Named, 16> names{{
    {impressBundleIDs, "LibreOffice Impress"},
    {keynoteBundleIDs, "Keynote"},
    {powerPointBundleIDs, "Microsoft PowerPoint"},
    {windowClasses(okular), "Okular"},
    {windowClasses(zathura), "Zathura"},
    {windowClasses(evince), "Evince"},
    {windowClasses(atril), "Atril"},
    {windowClasses(qpdfview), "qpdfview"},
    {windowClasses(mupdf), "MuPDF"},
    {windowClasses(firefox), "Firefox"},
    {windowClasses(chromium), "Chromium"},
    {windowClasses(chrome), "Google Chrome"},
    {windowClasses(brave), "Brave"},
    {windowClasses(vivaldi), "Vivaldi"},
    {windowClasses(opera), "Opera"},
    {windowClasses(edge), "Microsoft Edge"},
}};

}  // namespace

std::optional<std::string> applicationName(PresentationApp kind,
                                           const RunningApplication& application) {
    if (kind == PresentationApp::googleSlides) {
        return "Google Slides";
    }
    if (application.bundleIdentifier) {
        for (const Named& named : names) {
            if (named.identities.contains(*application.bundleIdentifier)) {
                return std::string(named.name);
            }
        }
    }
    return application.localizedName;
}

}  // namespace varelo
