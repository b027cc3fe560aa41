#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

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

// Runs the checks in a child process, whose descriptor table can be filled
// without harm; the child's exit status is the number of failed checks.
template <typename Checks>
void expectInChild(Checks checks) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(checks());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "checks that failed in the child";
}

// Takes every free descriptor (under a low limit) until given back.
class DescriptorsTaken {
public:
    DescriptorsTaken() {
        const rlimit few{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &few) == 0) {
            for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) {
                taken_.push_back(fd);
            }
        }
    }
    ~DescriptorsTaken() { giveBack(); }
    bool all() const { return !taken_.empty() && ::dup(0) < 0; }
    void giveBack() {
        for (const int fd : taken_) {
            ::close(fd);
        }
        taken_.clear();
    }

private:
    std::vector<int> taken_;
};

// Out of descriptors, the file cannot even be opened. That is not damage:
// nothing is set aside, no write replaces the file (the paired-device list
// among its values), and once it can be read again a write keeps everything
// in it.
TEST_F(FileSettingsStoreTest, AFileThatCannotBeReadIsNeverReplaced) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime opens files of its own to check object types
    // and to report, so it fails too while descriptors run out.
    GTEST_SKIP() << "runs out of descriptors, which the sanitizer runtime needs itself";
#endif
    const SettingsStore::Data twoPhones{'[', '1', ',', '2', ']'};
    const SettingsStore::Data onlyTheNewPhone{'[', '3', ']'};
    {
        FileSettingsStore store(file);
        ASSERT_TRUE(store.setData("peers", twoPhones));
        ASSERT_TRUE(store.setBoolean(settings::launchedBefore, true));
    }
    FileSettingsStore running(file);
    ASSERT_EQ(running.data("peers"), twoPhones);
    // Changed by someone else: the running store must read it again.
    writeText(file,
              R"({"peers": {"data": "[1,2]"}, "launchedBefore": true, "noPeerToPeer": true})");
    const std::string before = readText(file);

    expectInChild([&] {
        int failed = 0;
        auto check = [&failed](bool holds) { failed += holds ? 0 : 1; };
        DescriptorsTaken descriptors;
        check(descriptors.all());

        // What was read before stays in use; nothing is saved.
        check(running.data("peers") == twoPhones);
        check(!running.setData("peers", onlyTheNewPhone));
        check(!running.remove(settings::launchedBefore));
        // A store made now reads nothing, and must not write from nothing.
        FileSettingsStore restarted(file);
        check(!restarted.boolean(settings::launchedBefore));
        check(!restarted.setData("peers", onlyTheNewPhone));
        check(restarted.data("peers") == onlyTheNewPhone);  // for this run
        check(!restarted.remove(settings::launchedBefore));

        descriptors.giveBack();
        check(restarted.data("peers") == twoPhones);
        check(restarted.boolean(settings::noPeerToPeer));
        check(restarted.setInteger(settings::presentationDisplay, 2).ok());
        return failed;
    });

    auto expected = nlohmann::json::parse(before);
    expected[settings::presentationDisplay] = 2;
    EXPECT_EQ(onDisk(), expected);
    EXPECT_FALSE(std::filesystem::exists(folder / "settings.json.corrupt"));
}

TEST_F(FileSettingsStoreTest, TemporaryFilesOfAnInterruptedWriteAreRemovedWhenMade) {
    std::filesystem::create_directories(folder);
    writeText(file, R"({"launchedBefore": true})");
    for (const char* name :
         {"settings.json.x1Y2z3", "settings.json.corrupt", "secrets.json.a1B2c3"}) {
        writeText(folder / name, "left");
    }
    FileSettingsStore store(file);
    EXPECT_FALSE(std::filesystem::exists(folder / "settings.json.x1Y2z3"));
    EXPECT_TRUE(std::filesystem::exists(folder / "settings.json.corrupt"));
    EXPECT_TRUE(std::filesystem::exists(folder / "secrets.json.a1B2c3"));
    EXPECT_TRUE(store.boolean(settings::launchedBefore));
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

    // Not a file at all: set aside like damage, not an error for ever.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(file);
    FileSettingsStore store(file);
    ASSERT_TRUE(store.setBoolean(settings::launchedBefore, true));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "settings.json.corrupt"));
    EXPECT_EQ(onDisk(), nlohmann::json({{"launchedBefore", true}}));
}

TEST_F(FileSettingsStoreTest, ASecondDamageNeverReplacesTheFirstCopy) {
    std::filesystem::create_directories(folder);
    writeText(file, "first damage");
    FileSettingsStore store(file);
    ASSERT_TRUE(store.setBoolean(settings::launchedBefore, true));

    writeText(file, "second damage");
    EXPECT_FALSE(store.boolean(settings::launchedBefore)) << "the damaged file reads empty";
    ASSERT_TRUE(store.setInteger(settings::presentationDisplay, 2));
    EXPECT_EQ(readText(folder / "settings.json.corrupt"), "first damage");
    EXPECT_EQ(readText(folder / "settings.json.corrupt.2"), "second damage");
    EXPECT_EQ(onDisk(), nlohmann::json({{"presentationDisplay", 2}}));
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
