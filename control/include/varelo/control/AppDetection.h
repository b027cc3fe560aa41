#pragma once

// Which presentation application an application is: its identity (bundle
// identifier, or on X11 its window class) and, for web browsers, the title
// of its focused window, which names Google Slides in one of fourteen
// languages. Pure tables; nothing here touches the desktop.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "varelo/control/BundleIdentifierSet.h"
#include "varelo/protocol/PresentationApp.h"

namespace varelo {

namespace appTables {

inline constexpr std::array<std::string_view, 2> keynote{"com.apple.iWork.Keynote",
                                                         "com.apple.Keynote"};
inline constexpr std::array<std::string_view, 1> powerPoint{"com.microsoft.Powerpoint"};
inline constexpr std::array<std::string_view, 2> impress{"org.libreoffice.script",
                                                         "org.openoffice.script"};
// The editor's windows; on X11 the slideshow and the presenter console carry
// the version instead ("LibreOffice 7.4"). As a native Wayland client
// (LibreOffice 7.4 with its GTK 3 front end) the editor and the slideshow
// both take the app_id "libreoffice-impress".
inline constexpr std::array<std::string_view, 1> impressWindowClasses{"libreoffice-impress"};
inline constexpr std::array<std::string_view, 1> impressVersionedWindowClasses{"LibreOffice"};
inline constexpr std::array<std::string_view, 5> pdfViewers{
    "com.apple.Preview", "com.adobe.Acrobat.Pro", "com.adobe.Reader", "com.adobe.Acrobat",
    "com.readdle.PDFExpert-Mac"};
// The X11 window classes, then the app_ids two of them take as native
// Wayland clients (Zathura 0.5.2 and Okular 22.12 on sway; Evince 43 keeps
// "evince" there).
inline constexpr std::array<std::string_view, 8> pdfViewerWindowClasses{
    "evince",   "atril", "okular",           "zathura",
    "qpdfview", "mupdf", "org.pwmt.zathura", "org.kde.okular"};
inline constexpr std::array<std::string_view, 3> acrobat{"com.adobe.Acrobat.Pro",
                                                         "com.adobe.Reader", "com.adobe.Acrobat"};
inline constexpr std::array<std::string_view, 10> browsers{
    "com.google.Chrome",          "com.apple.Safari",
    "org.mozilla.firefox",        "com.microsoft.edgemac",
    "company.thebrowser.Browser", "com.brave.Browser",
    "com.operasoftware.Opera",    "com.vivaldi.Vivaldi",
    "com.google.Chrome.canary",   "com.apple.SafariTechnologyPreview"};
// Chromium's kin take their program's name, capitalised, as their class
// ("Chromium", "Google-chrome"); Firefox its own name, "firefox-esr" for the
// extended-support release. Chromium 156 on Wayland (--ozone-platform=
// wayland) takes the app_id "chromium". Firefox's app_id on Wayland is
// expected to be "firefox" or "firefox-esr" as well, not yet seen here.
inline constexpr std::array<std::string_view, 8> browserWindowClasses{
    "firefox",       "firefox-esr",    "chromium", "google-chrome",
    "brave-browser", "vivaldi-stable", "opera",    "microsoft-edge"};

}  // namespace appTables

inline constexpr BundleIdentifierSet keynoteBundleIDs{appTables::keynote};
inline constexpr BundleIdentifierSet powerPointBundleIDs{appTables::powerPoint};
inline constexpr BundleIdentifierSet impressBundleIDs{
    appTables::impress, appTables::impressWindowClasses, appTables::impressVersionedWindowClasses};
inline constexpr BundleIdentifierSet pdfViewerBundleIDs{appTables::pdfViewers,
                                                        appTables::pdfViewerWindowClasses};
// A subset of the PDF viewers.
inline constexpr BundleIdentifierSet acrobatBundleIDs{appTables::acrobat};
inline constexpr BundleIdentifierSet browserBundleIDs{appTables::browsers,
                                                      appTables::browserWindowClasses};

// Fragments of a browser window's title that show it holds Google Slides,
// tried in this order.
inline constexpr std::array<std::string_view, 14> googleSlidesTitles{
    "Google Slides",         "Google Slaytlar",          "Google Präsentationen",
    "Google Présentations",  "Presentaciones de Google", "Presentazioni Google",
    "Google Apresentações",  "Apresentações Google",     "Google Presentaties",
    "Google Presentationer", "Google Præsentationer",    "Google スライド",
    "Google 프레젠테이션",   "Google Презентации"};

// The identity of an X11 application: the class of its windows' WM_CLASS
// ("Evince" for evince, "libreoffice-impress" for Impress's editor), or the
// instance name where a window gives no class.
[[nodiscard]] std::string applicationIdentity(std::string_view instanceName,
                                              std::string_view className);

// The identities that stand for one kind of application: the browsers for
// `googleSlides`, the empty set for `other`.
[[nodiscard]] BundleIdentifierSet bundleIDsFor(PresentationApp app);

// The kind of application, first match wins: no identity is `other`; then
// Keynote, PowerPoint, Impress and the PDF viewers by identity alone; a
// browser whose window title contains one of googleSlidesTitles, ignoring
// case under the user's locale, is `googleSlides`; anything else `other`.
[[nodiscard]] PresentationApp detectApp(std::optional<std::string_view> bundleID,
                                        std::optional<std::string_view> windowTitle);

}  // namespace varelo
