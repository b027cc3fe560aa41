#include <gtest/gtest.h>

#include "varelo/platform/XdgAutostartLoginItem.h"
#include "varelo/testing/TemporaryFolder.h"
#include "varelo/testing/TestFiles.h"

namespace varelo {
namespace {

std::string execLine(const std::string& contents) {
    const auto start = contents.find("\nExec=");
    if (start == std::string::npos) {
        return {};
    }
    const auto end = contents.find('\n', start + 1);
    return contents.substr(start + 6, end - start - 6);
}

TEST(XdgAutostartLoginItem, RegistersAndUnregistersAnAutostartEntry) {
    test::TemporaryFolder config;
    XdgAutostartLoginItem item(config.path(), "/usr/bin/varelo");
    EXPECT_EQ(item.entry(), config / "autostart" / "varelo.desktop");
    EXPECT_FALSE(item.enabled());

    ASSERT_TRUE(item.registerItem());
    EXPECT_TRUE(item.enabled());
    const std::string contents = test::readText(item.entry());
    EXPECT_EQ(contents.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(contents.find("\nType=Application\n"), std::string::npos);
    EXPECT_EQ(execLine(contents), "\"/usr/bin/varelo\"");
    // Registering again, as after a move of the program, rewrites the entry.
    ASSERT_TRUE(XdgAutostartLoginItem(config.path(), "/opt/varelo/bin/varelo").registerItem());
    EXPECT_EQ(execLine(test::readText(item.entry())), "\"/opt/varelo/bin/varelo\"");

    ASSERT_TRUE(item.unregisterItem());
    EXPECT_FALSE(item.enabled());
    EXPECT_FALSE(std::filesystem::exists(item.entry()));
    EXPECT_TRUE(item.unregisterItem()) << "nothing to remove is no failure";
}

TEST(XdgAutostartLoginItem, AnEntryTheUserTurnedOffIsNotEnabled) {
    test::TemporaryFolder config;
    XdgAutostartLoginItem item(config.path(), "/usr/bin/varelo");
    ASSERT_TRUE(item.registerItem());
    const std::string entry = test::readText(item.entry());
    for (const std::string& change :
         {std::string("Hidden=true\n"), std::string("X-GNOME-Autostart-enabled = false\n")}) {
        test::writeText(item.entry(), entry + change);
        EXPECT_FALSE(item.enabled()) << change;
    }
    // The same keys in another group are not about autostart.
    test::writeText(item.entry(), entry + "[Desktop Action Other]\nHidden=true\n");
    EXPECT_TRUE(item.enabled());
}

TEST(XdgAutostartLoginItem, QuotesThePathSoThatNoCharacterChangesTheCommand) {
    struct Case {
        std::string path;
        std::string exec;
    };
    // Quoted, with ", `, $ and \ escaped, % doubled, then every backslash
    // doubled for the file: four backslashes for one in the path.
    const Case cases[] = {
        {"/opt/My Apps/varelo", R"("/opt/My Apps/varelo")"},
        {"/opt/a\"b/varelo", R"("/opt/a\\"b/varelo")"},
        {"/opt/$HOME/`id`/varelo", R"("/opt/\\$HOME/\\`id\\`/varelo")"},
        {"/opt/back\\slash/varelo", R"("/opt/back\\\\slash/varelo")"},
        {"/opt/100%/%f/varelo", R"("/opt/100%%/%%f/varelo")"},
        {"/opt/x;rm -rf ~;|&<>*?#()'/varelo", R"("/opt/x;rm -rf ~;|&<>*?#()'/varelo")"},
        {"/opt/Präsentation/varelo", R"("/opt/Präsentation/varelo")"},
    };
    for (const auto& c : cases) {
        const auto exec = XdgAutostartLoginItem::execValue(c.path);
        ASSERT_TRUE(exec) << c.path;
        EXPECT_EQ(*exec, c.exec) << c.path;
    }
    for (const std::string& bad :
         {std::string("varelo"), std::string("/opt/new\nline"), std::string("/opt/\xff/varelo")}) {
        EXPECT_FALSE(XdgAutostartLoginItem::execValue(bad)) << bad;
    }
}

TEST(XdgAutostartLoginItem, FailuresComeBackAsSentences) {
    test::TemporaryFolder config;
    // The autostart folder cannot be made: a file has its name.
    test::writeText(config / "autostart", "not a folder");
    XdgAutostartLoginItem item(config.path(), "/usr/bin/varelo");
    const auto registered = item.registerItem();
    ASSERT_FALSE(registered);
    EXPECT_NE(registered.error().find("varelo.desktop"), std::string::npos) << registered.error();
    EXPECT_FALSE(item.enabled());

    const auto relative = XdgAutostartLoginItem(config.path(), "bin/varelo").registerItem();
    ASSERT_FALSE(relative);
    EXPECT_NE(relative.error().find("not absolute"), std::string::npos);
}

TEST(XdgAutostartLoginItem, WithoutAPathTheEntryRunsThisVeryProgram) {
    test::TemporaryFolder config;
    XdgAutostartLoginItem item(config.path());
    ASSERT_TRUE(item.registerItem());
    const auto self = XdgAutostartLoginItem::thisProgram();
    ASSERT_TRUE(self);
    EXPECT_TRUE(self->is_absolute());
    EXPECT_TRUE(std::filesystem::equivalent(*self, "/proc/self/exe"));
    EXPECT_EQ(execLine(test::readText(item.entry())), *XdgAutostartLoginItem::execValue(*self));
}

}  // namespace
}  // namespace varelo
