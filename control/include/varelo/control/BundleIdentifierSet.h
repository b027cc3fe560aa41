#pragma once

// A set of application identities. On the desktop the phone protocol was
// first written for, an application is named by its bundle identifier,
// compared as exact text. On X11 it is named by the class of its windows'
// WM_CLASS (see applicationIdentity()); programs capitalise their class in
// different ways ("Evince", "okular", "Chromium", and Firefox has used both
// "Firefox" and "firefox"), so window classes compare without regard to
// ASCII case. Some programs put their version into the class
// ("LibreOffice 7.4"): a versioned class matches its name followed by one
// space and a version of digits and dots, whatever the version. On a
// Wayland compositor an application is named by its windows' app_id
// ("org.pwmt.zathura"), kept and compared among the window classes.
//
// Sets are constant tables; contains() allocates nothing.

#include <span>
#include <string_view>

namespace varelo {

class BundleIdentifierSet {
public:
    constexpr BundleIdentifierSet(std::span<const std::string_view> bundleIDs,
                                  std::span<const std::string_view> windowClasses = {},
                                  std::span<const std::string_view> versionedWindowClasses = {})
        : bundleIDs_(bundleIDs),
          windowClasses_(windowClasses),
          versionedWindowClasses_(versionedWindowClasses) {}

    // Whether the identity is one of the set's bundle identifiers or window
    // classes.
    [[nodiscard]] bool contains(std::string_view identity) const;
    // Whether the identity is one of the set's window classes only.
    [[nodiscard]] bool containsWindowClass(std::string_view identity) const;

    [[nodiscard]] constexpr std::span<const std::string_view> bundleIDs() const {
        return bundleIDs_;
    }
    [[nodiscard]] constexpr std::span<const std::string_view> windowClasses() const {
        return windowClasses_;
    }
    [[nodiscard]] constexpr std::span<const std::string_view> versionedWindowClasses() const {
        return versionedWindowClasses_;
    }

private:
    std::span<const std::string_view> bundleIDs_;
    std::span<const std::string_view> windowClasses_;
    std::span<const std::string_view> versionedWindowClasses_;
};

}  // namespace varelo
