#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include "varelo/platform/ComputerName.h"
#include "varelo/testing/TemporaryFolder.h"
#include "varelo/testing/TestFiles.h"

namespace varelo {
namespace {

std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

TEST(ComputerName, ThePrettyHostNameWhereOneIsSet) {
    struct Case {
        const char* machineInfo;
        const char* name;
    };
    const Case cases[] = {
        {"PRETTY_HOSTNAME=Lecture\n", "Lecture"},
        {"PRETTY_HOSTNAME=\"Anna's Laptop\"\n", "Anna's Laptop"},
        {"PRETTY_HOSTNAME='Room \"B\" 12'\n", "Room \"B\" 12"},
        {"PRETTY_HOSTNAME=\"Say \\\"hi\\\" \\$5 a\\\\b\"\n", "Say \"hi\" $5 a\\b"},
        {"PRETTY_HOSTNAME=Hörsaal\\ 1\n", "Hörsaal 1"},
        {"# Written by hostnamectl\nCHASSIS=laptop\n  PRETTY_HOSTNAME=\"Stage left\"  \n"
         "DEPLOYMENT=production\n",
         "Stage left"},
        {"PRETTY_HOSTNAME=First\nPRETTY_HOSTNAME=Second\n", "Second"},
        {"PRETTY_HOSTNAME=Caf\xe9\n", "Caf\xef\xbf\xbd"},
    };
    test::TemporaryFolder folder;
    for (const auto& c : cases) {
        test::writeText(folder / "machine-info", c.machineInfo);
        EXPECT_EQ(computerName(folder / "machine-info"), c.name) << c.machineInfo;
    }
}

TEST(ComputerName, TheHostNameOtherwise) {
    test::TemporaryFolder folder;
    ASSERT_FALSE(hostName().empty());
    EXPECT_EQ(computerName(folder / "absent"), hostName());
    for (const char* machineInfo :
         {"", "CHASSIS=desktop\n", "PRETTY_HOSTNAME=\n", "PRETTY_HOSTNAME=\"  \"\n"}) {
        test::writeText(folder / "machine-info", machineInfo);
        EXPECT_EQ(computerName(folder / "machine-info"), hostName()) << machineInfo;
    }
}

}  // namespace
}  // namespace varelo
