// One desktop host per user: a second start reaches the first through a
// private socket and hands over its request; a crashed host's socket does
// not stand in the way; a folder open to others is not used.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>

#include "ui/UiTesting.h"
#include "varelo/testing/TemporaryFolder.h"
#include "varelo/ui/SingleInstance.h"

namespace varelo::ui {
namespace {

using test::processUntil;

class SingleInstanceTest : public ::testing::Test {
protected:
    // A later start, made on a thread of its own while the event loop runs.
    SingleInstance::Role secondStart() {
        auto role = std::async(std::launch::async, [&] { return SingleInstance(folder).claim(); });
        EXPECT_TRUE(processUntil(
            [&] { return role.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return role.get();
    }

    static mode_t mode(const std::filesystem::path& path) {
        struct stat info {};
        ::lstat(path.c_str(), &info);
        return info.st_mode & 0777;
    }

    test::TemporaryFolder base{"varelo-ui"};
    std::filesystem::path folder = base / "varelo";
};

TEST_F(SingleInstanceTest, ALaterStartHandsItsRequestToTheRunningHost) {
    SingleInstance first(folder);
    int requests = 0;
    first.onRequest([&] { ++requests; });
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
    first.listen();
    EXPECT_TRUE(first.problem().empty()) << first.problem();
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(mode(first.socketPath()), 0600u);

    EXPECT_EQ(secondStart(), SingleInstance::Role::handedOver);
    EXPECT_TRUE(processUntil([&] { return requests == 1; }));
    EXPECT_EQ(secondStart(), SingleInstance::Role::handedOver);
    EXPECT_TRUE(processUntil([&] { return requests == 2; }));
}

TEST_F(SingleInstanceTest, AnythingButTheRequestIsIgnored) {
    SingleInstance first(folder);
    int requests = 0;
    first.onRequest([&] { ++requests; });
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
    first.listen();

    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, first.socketPath().c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string junk(200, 'x');
    ASSERT_GT(::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL), 0);
    char answer[8] = {};
    EXPECT_TRUE(processUntil([&] {
        return ::recv(fd, answer, sizeof answer, MSG_DONTWAIT) == 0;  // closed by the host
    }));
    ::close(fd);
    test::settleEvents();
    EXPECT_EQ(requests, 0);
}

TEST_F(SingleInstanceTest, ACrashedHostsSocketIsReplaced) {
    {
        SingleInstance crashed(folder);
        ASSERT_EQ(crashed.claim(), SingleInstance::Role::primary);
        crashed.listen();
    }
    // A socket file left behind without its lock holder.
    std::filesystem::create_directories(folder);
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (folder / "instance.socket").c_str());
    ::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(stale);

    SingleInstance next(folder);
    int requests = 0;
    next.onRequest([&] { ++requests; });
    ASSERT_EQ(next.claim(), SingleInstance::Role::primary);
    next.listen();
    EXPECT_TRUE(next.problem().empty()) << next.problem();
    EXPECT_EQ(secondStart(), SingleInstance::Role::handedOver);
    EXPECT_TRUE(processUntil([&] { return requests == 1; }));
}

TEST_F(SingleInstanceTest, AFolderOthersCanEnterIsNotUsed) {
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(
        folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                    std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                    std::filesystem::perms::others_exec);
    SingleInstance host(folder);
    EXPECT_EQ(host.claim(), SingleInstance::Role::primary);
    host.listen();
    EXPECT_FALSE(host.problem().empty());
    EXPECT_FALSE(std::filesystem::exists(host.socketPath()));
}

}  // namespace
}  // namespace varelo::ui
