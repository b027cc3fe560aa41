// A phone that vanishes (out of the Wi-Fi's reach, its battery gone) sends
// no FIN: nothing arrives from it ever again. The host must still let it go,
// through TCP keep-alive, and end what it left behind (a blanked screen).
//
// The phone lives in a network namespace of its own, joined to the host's
// by a veth pair; taking its end of the pair down makes it vanish. This is
// the kernel's timer at work, so the test really waits (about 25 s).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/LiveHost.h"
#include "varelo/testing/ChildProcess.h"

namespace varelo::test {
namespace {

using namespace std::chrono_literals;

// Runs `ip` with the arguments; its error output on failure.
::testing::AssertionResult ip(std::vector<std::string> arguments) {
    std::string program;
    for (const char* candidate : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (::access(candidate, X_OK) == 0) {
            program = candidate;
            break;
        }
    }
    if (program.empty()) {
        return ::testing::AssertionFailure() << "no ip program: install iproute2";
    }
    arguments.insert(arguments.begin(), program);
    ChildProcess child;
    if (!child.start(arguments, {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"})) {
        return ::testing::AssertionFailure() << "cannot run " << program;
    }
    if (const int status = child.wait(10s); status != 0) {
        std::string line;
        for (const auto& argument : arguments) {
            line += argument + " ";
        }
        return ::testing::AssertionFailure()
               << line << "exited with " << status << ": " << child.err();
    }
    return ::testing::AssertionSuccess();
}

// A namespace for the phone, and a veth pair between it and this one:
// 10.213.N.1 on the host's side, 10.213.N.2 on the phone's.
class PhoneNetwork {
public:
    PhoneNetwork()
        : id_(std::to_string(::getpid())),
          name_("varelo-phone-" + id_),
          hostSide_("vh" + id_),
          phoneSide_("vp" + id_),
          subnet_("10.213." + std::to_string(::getpid() % 256) + ".") {}
    ~PhoneNetwork() {
        if (created_) {
            // Deleting one end deletes the pair; the namespace itself lives on
            // until its last socket is gone.
            (void)ip({"link", "delete", hostSide_});
            (void)ip({"netns", "delete", name_});
        }
    }
    PhoneNetwork(const PhoneNetwork&) = delete;
    PhoneNetwork& operator=(const PhoneNetwork&) = delete;

    [[nodiscard]] ::testing::AssertionResult create() {
        auto result = ip({"netns", "add", name_});
        if (!result) {
            return result;
        }
        created_ = true;
        for (std::vector<std::string> command : std::vector<std::vector<std::string>>{
                 {"link", "add", hostSide_, "type", "veth", "peer", "name", phoneSide_, "netns",
                  name_},
                 {"address", "add", subnet_ + "1/30", "dev", hostSide_},
                 {"link", "set", hostSide_, "up"},
                 {"-n", name_, "address", "add", subnet_ + "2/30", "dev", phoneSide_},
                 {"-n", name_, "link", "set", phoneSide_, "up"},
                 {"-n", name_, "link", "set", "lo", "up"},
             }) {
            if (result = ip(std::move(command)); !result) {
                return result;
            }
        }
        return result;
    }
    [[nodiscard]] ::testing::AssertionResult takePhoneSideDown() {
        return ip({"-n", name_, "link", "set", phoneSide_, "down"});
    }

    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] asio::ip::address hostAddress() const {
        return asio::ip::make_address(subnet_ + "1");
    }

private:
    const std::string id_;
    const std::string name_;
    const std::string hostSide_;
    const std::string phoneSide_;
    const std::string subnet_;
    bool created_ = false;
};

// The calling thread in the named namespace while this lives: the sockets
// it opens meanwhile belong there for good.
class InsideNamespace {
public:
    explicit InsideNamespace(const std::string& name)
        : home_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)),
          target_(::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC)) {
        entered_ = home_ >= 0 && target_ >= 0 && ::setns(target_, CLONE_NEWNET) == 0;
    }
    ~InsideNamespace() {
        if (entered_ && ::setns(home_, CLONE_NEWNET) != 0) {
            ADD_FAILURE() << "the test's thread could not return to its namespace";
        }
        for (const int fd : {home_, target_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    InsideNamespace(const InsideNamespace&) = delete;
    InsideNamespace& operator=(const InsideNamespace&) = delete;

    explicit operator bool() const { return entered_; }

private:
    const int home_;
    const int target_;
    bool entered_ = false;
};

TEST(VanishedPhone, IsLetGoWithin30SecondsAndTheScreenUnblanks) {
    PhoneNetwork network;
    ASSERT_TRUE(network.create()) << "the test needs root and network namespaces";
    LiveHost host;
    ASSERT_TRUE(host.start());
    std::unique_ptr<TestPhone> phone;
    {
        InsideNamespace inside(network.name());
        ASSERT_TRUE(inside) << "cannot enter " << network.name();
        phone = host.dial(network.hostAddress());
    }
    ASSERT_TRUE(host.resume(*phone));
    const auto& overlay = *host.harness.model->overlay();
    phone->send(ClientMessage{ClientMessage::Blank{BlankScreen::black}});
    ASSERT_TRUE(host.runUntil([&] { return overlay.blank() == BlankScreen::black; }));

    ASSERT_TRUE(network.takePhoneSideDown());
    const auto vanished = std::chrono::steady_clock::now();
    const bool letGo =
        host.runUntil([&] { return host.harness.model->connectedPeers().empty(); }, 40s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - vanished);
    ASSERT_TRUE(letGo) << "still connected " << took.count() << " ms after the phone vanished";
    EXPECT_LT(took, 30s);
    RecordProperty("letGoAfterMs", static_cast<int>(took.count()));
    std::printf("the phone was let go %lld ms after it vanished\n",
                static_cast<long long>(took.count()));
    EXPECT_EQ(overlay.blank(), BlankScreen::none);
}

}  // namespace
}  // namespace varelo::test
