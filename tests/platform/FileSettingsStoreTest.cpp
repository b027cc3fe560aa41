#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "varelo/platform/FileSettingsStore.h"
#include "varelo/platform/SettingsKeys.h"
#include "varelo/testing/ScopedEnv.h"
#include "varelo/testing/TemporaryFolder.h"
#include "varelo/testing/TestFiles.h"

namespace varelo {
namespace {

using test::modeOf;
using test::readText;
using test::writeText;

class FileSettingsStoreTest : public ::testing::Test {
protected:
    test::TemporaryFolder home;
    std::filesystem::path folder = home / "config" / "varelo";
    std::filesystem::path file = folder / "settings.json";

    nlohmann::json onDisk() const { return nlohmann::json::parse(readText(file)); }
};

TEST_F(FileSettingsStoreTest, ValuesSurviveANewStoreButDefaultsAreNeverWritten) {
    const SettingsStore::Data binary{0x00, 0x01, 0xFE, 0xFF};
    {
        FileSettingsStore store(file);
        store.registerDefault(settings::allowPairing, true);
        ASSERT_TRUE(store.setBoolean(settings::launchedBefore, true));
        ASSERT_TRUE(store.setInteger(settings::presentationDisplay, 4128836));
        ASSERT_TRUE(store.setText(settings::hostID, "C0FFEE00-1234-4ABC-8DEF-0123456789AB"));
        ASSERT_TRUE(store.setData("peers", {'[', ']'}));
        ASSERT_TRUE(store.setData("binary", binary));
    }
    FileSettingsStore store(file);
    EXPECT_TRUE(store.boolean(settings::launchedBefore));
    EXPECT_EQ(store.unsigned32(settings::presentationDisplay), 4128836u);
    EXPECT_EQ(store.text(settings::hostID), "C0FFEE00-1234-4ABC-8DEF-0123456789AB");
    EXPECT_EQ(store.data("peers"), SettingsStore::Data({'[', ']'}));
    EXPECT_EQ(store.data("binary"), binary);

    // Readable by hand: JSON text stays JSON text, other bytes are base64.
    const auto json = onDisk();
    EXPECT_FALSE(json.contains(settings::allowPairing));
    EXPECT_EQ(json["peers"], nlohmann::json({{"data", "[]"}}));
    EXPECT_EQ(json["binary"], nlohmann::json({{"base64", "AAH+/w=="}}));
    EXPECT_EQ(json[settings::presentationDisplay], 4128836);
}

TEST_F(FileSettingsStoreTest, FalseWrittenOverATrueDefaultIsFalseOnTheNextRun) {
    {
        FileSettingsStore store(file);
        store.registerDefault(settings::allowPairing, true);
        ASSERT_TRUE(store.setBoolean(settings::allowPairing, false));
    }
    FileSettingsStore store(file);
    store.registerDefault(settings::allowPairing, true);
    EXPECT_FALSE(store.boolean(settings::allowPairing));
}

TEST_F(FileSettingsStoreTest, FileIsPrivateAndReplacedWithoutLeftovers) {
    FileSettingsStore store(file);
    EXPECT_FALSE(std::filesystem::exists(folder)) << "nothing is created before a write";
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(store.setInteger("count", i));
    }
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder.parent_path()), 0700u) << "a missing base folder is made private";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename());
    }
    EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
}

TEST_F(FileSettingsStoreTest, AnOpenFolderOfOursIsNarrowed) {
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    FileSettingsStore store(file);
    ASSERT_TRUE(store.setBoolean("x", true));
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(FileSettingsStoreTest, ADamagedFileReadsEmptyAndIsKeptAsideWhenReplaced) {
    for (const std::string damaged : {"{\"allowPairing\": fal", "[true]", "", "\"text\""}) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        writeText(file, damaged);

        FileSettingsStore store(file);
        store.registerDefault(settings::allowPairing, true);
        EXPECT_TRUE(store.boolean(settings::allowPairing)) << damaged;
        EXPECT_EQ(store.text(settings::hostID), std::nullopt) << damaged;
        EXPECT_EQ(readText(file), damaged) << "reading changes nothing";

        ASSERT_TRUE(store.setBoolean(settings::launchedBefore, true));
        EXPECT_EQ(onDisk(), nlohmann::json({{"launchedBefore", true}})) << damaged;
        EXPECT_EQ(readText(folder / "settings.json.corrupt"), damaged);
        EXPECT_EQ(modeOf(file), 0600u);
    }
}

TEST_F(FileSettingsStoreTest, MembersOfOtherKindsAreKeptButReadAsAbsent) {
    std::filesystem::create_directories(folder);
    writeText(file, R"({"scale": 1.5, "list": [1, 2], "nothing": null, "huge": 18446744073709551615,
                        "allowPairing": null})");
    FileSettingsStore store(file);
    store.registerDefault(settings::allowPairing, true);
    EXPECT_EQ(store.value("scale"), std::nullopt);
    EXPECT_EQ(store.value("huge"), std::nullopt);
    EXPECT_TRUE(store.boolean(settings::allowPairing));

    ASSERT_TRUE(store.setBoolean(settings::launchedBefore, true));
    const auto json = onDisk();
    EXPECT_EQ(json["scale"], 1.5);
    EXPECT_EQ(json["list"], nlohmann::json({1, 2}));
    EXPECT_TRUE(json.contains("nothing"));
    EXPECT_EQ(json["huge"], 18446744073709551615u);
}

TEST_F(FileSettingsStoreTest, AnEditByHandAppliesAtTheNextRead) {
    FileSettingsStore store(file);
    ASSERT_TRUE(store.setBoolean(settings::launchedBefore, true));
    EXPECT_FALSE(store.boolean(settings::noPeerToPeer));

    writeText(file, R"({"launchedBefore": true, "noPeerToPeer": true})");
    EXPECT_TRUE(store.boolean(settings::noPeerToPeer));

    // The next write starts from the edited file: nothing of it is lost.
    ASSERT_TRUE(store.setInteger(settings::presentationDisplay, 2));
    EXPECT_EQ(onDisk(),
              nlohmann::json(
                  {{"launchedBefore", true}, {"noPeerToPeer", true}, {"presentationDisplay", 2}}));
}

TEST_F(FileSettingsStoreTest, AFailedWriteIsReportedAndTheValueKeptForThisRun) {
    // A file where the folder should be: no folder can be made.
    writeText(home / "config", "in the way");
    FileSettingsStore store(file);
    const auto written = store.setBoolean(settings::allowPairing, false);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), SettingsError::notSaved);
    store.registerDefault(settings::allowPairing, true);
    EXPECT_FALSE(store.boolean(settings::allowPairing));
}

TEST_F(FileSettingsStoreTest, WritersOnTwoThreadsLoseNothing) {
    FileSettingsStore store(file);
    constexpr int perThread = 60;
    auto writer = [&store](const std::string& prefix) {
        for (int i = 0; i < perThread; ++i) {
            EXPECT_TRUE(store.setInteger(prefix + std::to_string(i), i));
            EXPECT_EQ(store.integer(prefix + std::to_string(i)), i);
        }
    };
    std::thread first(writer, "main.");
    std::thread second(writer, "server.");
    first.join();
    second.join();

    FileSettingsStore reread(file);
    for (int i = 0; i < perThread; ++i) {
        EXPECT_EQ(reread.integer("main." + std::to_string(i)), i);
        EXPECT_EQ(reread.integer("server." + std::to_string(i)), i);
    }
}

TEST(FileSettingsStorePath, FollowsXdgConfigHome) {
    test::ScopedEnv home("HOME", "/home/ana");
    {
        test::ScopedEnv config("XDG_CONFIG_HOME", "/srv/conf");
        EXPECT_EQ(FileSettingsStore::defaultPath(), "/srv/conf/varelo/settings.json");
    }
    // A relative value is ignored, as the XDG layout asks.
    test::ScopedEnv config("XDG_CONFIG_HOME", "conf");
    EXPECT_EQ(FileSettingsStore::defaultPath(), "/home/ana/.config/varelo/settings.json");
}

}  // namespace
}  // namespace varelo
