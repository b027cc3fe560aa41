#include <gtest/gtest.h>

#include "varelo/platform/DisplayDescription.h"

namespace varelo {
namespace {

enum : std::uint32_t { laptop = 1, external = 2, wide = 3, other = 4 };

DisplayDescription display(std::uint32_t id, int width, bool builtIn, bool main) {
    return {id, "", {0, 0, width, 1080}, builtIn, main};
}

struct Case {
    const char* what;
    std::vector<DisplayDescription> displays;
    std::uint32_t expected;
};

TEST(DefaultPresentationDisplay, PrefersTheWidestDisplayThatIsNeitherBuiltInNorMain) {
    const Case cases[] = {
        {"no displays", {}, 0},
        {"one built-in main display", {display(laptop, 1512, true, true)}, laptop},
        {"built-in main, externals 1920 and 2560",
         {display(laptop, 1512, true, true), display(external, 1920, false, false),
          display(wide, 2560, false, false)},
         wide},
        {"equal widths: the one listed first",
         {display(laptop, 1512, true, true), display(wide, 2560, false, false),
          display(external, 2560, false, false)},
         wide},
        {"external main, built-in second: back to main",
         {display(external, 1920, false, true), display(laptop, 1512, true, false)},
         external},
        {"external main and another external",
         {display(external, 1920, false, true), display(other, 1280, false, false)},
         other},
        {"a built-in display that is not main is no candidate",
         {display(external, 1920, false, true), display(laptop, 2560, true, false),
          display(other, 1024, false, false)},
         other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(defaultPresentationDisplay(c.displays), c.expected) << c.what;
    }
}

TEST(PresenterDisplay, IsNeverTheAudiencesWhenThereIsAnother) {
    struct PresenterCase {
        const char* what;
        std::vector<DisplayDescription> displays;
        std::uint32_t audience;
        std::optional<std::uint32_t> expected;
    };
    const PresenterCase cases[] = {
        {"no displays", {}, 0, std::nullopt},
        {"one display, also the audience's", {display(laptop, 1512, true, true)}, laptop, laptop},
        {"the audience on the external: the main panel",
         {display(laptop, 1512, true, true), display(external, 1920, false, false)},
         external,
         laptop},
        {"the audience on main: the first other one",
         {display(external, 1920, false, false), display(laptop, 1512, true, true),
          display(wide, 2560, false, false)},
         laptop,
         external},
        {"three displays, the audience on one side: main",
         {display(external, 1920, false, false), display(wide, 2560, false, false),
          display(laptop, 1512, true, true)},
         wide,
         laptop},
        {"an audience display that went away: main",
         {display(laptop, 1512, true, true), display(external, 1920, false, false)},
         other,
         laptop},
    };
    for (const auto& c : cases) {
        const auto chosen = presenterDisplay(c.displays, c.audience);
        EXPECT_EQ(chosen ? std::optional(chosen->id) : std::nullopt, c.expected) << c.what;
    }
}

}  // namespace
}  // namespace varelo
