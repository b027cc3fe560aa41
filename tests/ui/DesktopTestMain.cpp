// The desktop end-to-end tests look at the test desktop through Qt on X11
// (screenshots of windows); they fail without the desktop of their wrapper.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the cases needs no desktop; running them does.
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    if (std::getenv("VARELO_X11") == nullptr) {
        std::fputs("run under tests/ui/env/with-tray (an X desktop of its own)\n", stderr);
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
