// A display chosen the way a person names it: by the number status shows,
// by its name in any case, or by a prefix only it has.

#include <gtest/gtest.h>

#include "DisplayChoice.h"

namespace varelo::remote {
namespace {

using Kind = DisplayChoiceError::Kind;

const std::vector<DisplayInfo> displays{
    {3141592653u, "Built-in Display", 1440, 900, true},
    {2718281828u, "DELL U2720Q", 3840, 2160, false},
    {1414213562u, "DELL", 1920, 1080, false},
    {1732050807u, "Beamer", 1920, 1080, false},
};

TEST(DisplayChoice, ByNumberOrByName) {
    struct Case {
        const char* choice;
        std::uint32_t id;  // 0: refused
        Kind refusal = Kind::none;
    };
    const Case cases[] = {
        {"1", 3141592653u},
        {"4", 1732050807u},
        {"5", 0},
        {"0", 0},
        {"2718281828", 2718281828u},  // the host's own identifier, typed in full
        {"beamer", 1732050807u},
        {"BUILT-IN DISPLAY", 3141592653u},
        {"bu", 3141592653u},
        {"dell u", 2718281828u},
        {"dell", 1414213562u},  // a whole name before the names it begins
        {"del", 0, Kind::ambiguous},
        {"b", 0, Kind::ambiguous},
        {"projector", 0},
        {"", 0},
        {"-1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        const auto chosen = chooseDisplay(displays, c.choice);
        if (c.id != 0) {
            ASSERT_TRUE(chosen);
            EXPECT_EQ(*chosen, c.id);
        } else {
            ASSERT_FALSE(chosen);
            EXPECT_EQ(chosen.error().kind, c.refusal);
        }
    }
}

TEST(DisplayChoice, TwoMonitorsOfOneModelAreChosenByNumber) {
    const std::vector<DisplayInfo> twins{{11, "DELL U2720Q", 3840, 2160, true},
                                         {22, "DELL U2720Q", 3840, 2160, false}};
    const auto chosen = chooseDisplay(twins, "dell u2720q");
    ASSERT_FALSE(chosen);
    EXPECT_EQ(explain(chosen.error(), "Stage", "dell u2720q", twins),
              "Stage has more than one display called dell u2720q: 1 (DELL U2720Q), 2 (DELL "
              "U2720Q); choose one by its number");
    EXPECT_EQ(*chooseDisplay(twins, "2"), 22u);
    EXPECT_EQ(explain({Kind::none, {}}, "Stage", "7", {}), "Stage has no display 7; its displays: none");
}

}  // namespace
}  // namespace varelo::remote
