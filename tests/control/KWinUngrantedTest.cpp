// A program whose desktop entry does not list KWin's restricted interfaces:
// KWin offers it neither, and the services say so and do nothing.

#include <gtest/gtest.h>

#include "control/KWinDesktop.h"
#include "varelo/control/FakeInputKeyPoster.h"
#include "varelo/control/PlasmaWindowSystem.h"

namespace varelo {
namespace {

TEST(KWinUngrantedTest, NeitherServiceIsAvailableAndBothStayHarmless) {
    test::KWinDesktop desktop;
    const auto connection = desktop.connect();
    ASSERT_TRUE(connection);
    auto& window = desktop.open("org.pwmt.zathura", "deck.pdf");
    ASSERT_TRUE(window.waitForOutput("focus\n", 0, std::chrono::seconds(5))) << window.err();

    FakeInputKeyPoster poster(connection);
    PlasmaWindowSystem windows(connection);
    EXPECT_FALSE(poster.available());
    EXPECT_FALSE(windows.available());
    EXPECT_FALSE(windows.frontmostApplication());
    EXPECT_TRUE(windows.runningApplications().empty());

    const KeyStroke next{KeyStroke::Key::right};
    poster.postKeyStrokes({&next, 1});
    poster.postKeyStrokes({&next, 1});
    ASSERT_TRUE(connection->roundtrip()) << "the compositor dropped the connection";
    window.pump(std::chrono::milliseconds(200));
    EXPECT_EQ(test::KWinDesktop::lines(window), std::vector<std::string>{"focus"});
}

}  // namespace
}  // namespace varelo
