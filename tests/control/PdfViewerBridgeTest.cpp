// The PDF viewers' bridge against viewers of the test's own on the session
// bus of tests/env/with-x11: names that claim to be Zathura or Okular and
// answer nonsense, or nothing at all, cost one reading each and never hold
// up the main thread.

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>

#include "control/BridgeAnswers.h"
#include "varelo/base/ManualExecutor.h"
#include "varelo/control/PdfViewerBridge.h"
#include "varelo/testing/AppsTesting.h"
#include "varelo/testing/FakeWindowSystem.h"
#include "varelo/testing/ScopedEnv.h"
#include "varelo/testing/TemporaryFolder.h"

namespace varelo {
namespace {

using namespace std::chrono_literals;
using test::BridgeCommand;
using test::describe;
using test::performOnce;
using test::readOnce;
using Kind = BridgeCommand::Kind;

// Process ids no program here has: the bus names are the test's own.
constexpr std::int32_t nonsenseOkular = 4190001;
constexpr std::int32_t nonsenseZathura = 4190002;
constexpr std::int32_t pastTheEndZathura = 4190003;
constexpr std::int32_t silentZathura = 4190004;
constexpr std::int32_t silentOkular = 4190005;
constexpr std::int32_t absentZathura = 4190006;

RunningApplication viewer(std::string identity, std::optional<std::int32_t> pid) {
    RunningApplication application;
    application.bundleIdentifier = std::move(identity);
    application.processIdentifier = pid;
    application.window = 1;
    return application;
}

class PdfViewerBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr)
            << "these tests need the session bus of tests/env/with-x11 (ctest starts it)";
    }

    ManualExecutor main;
    FakeWindowSystem windows;
    std::shared_ptr<PdfViewerBridge> bridge = PdfViewerBridge::create({main, windows});
};

// Viewers that answer with the wrong types, and one whose page is past its
// last, each on a connection of the test's own served on its own thread.
class NonsenseViewers {
public:
    NonsenseViewers() {
        okularBus_ = sdbus::createSessionBusConnection();
        okular_ = sdbus::createObject(*okularBus_, "/okular");
        okular_->registerMethod("currentPage").onInterface("org.kde.okular").implementedAs([] {
            return std::string("three");
        });
        okular_->registerMethod("pages").onInterface("org.kde.okular").implementedAs([] {
            return std::string("five");
        });
        okular_->finishRegistration();
        okularBus_->requestName("org.kde.okular-" + std::to_string(nonsenseOkular));
        okularBus_->enterEventLoopAsync();

        zathuraBus_ = sdbus::createSessionBusConnection();
        zathura_ = sdbus::createObject(*zathuraBus_, "/org/pwmt/zathura");
        zathura_->registerProperty("pagenumber").onInterface("org.pwmt.zathura").withGetter([] {
            return std::string("two");
        });
        zathura_->registerProperty("numberofpages").onInterface("org.pwmt.zathura").withGetter([] {
            return 5.0;
        });
        zathura_->finishRegistration();
        zathuraBus_->requestName("org.pwmt.zathura.PID-" + std::to_string(nonsenseZathura));
        zathuraBus_->enterEventLoopAsync();

        pastTheEndBus_ = sdbus::createSessionBusConnection();
        pastTheEnd_ = sdbus::createObject(*pastTheEndBus_, "/org/pwmt/zathura");
        pastTheEnd_->registerProperty("pagenumber").onInterface("org.pwmt.zathura").withGetter([] {
            return std::uint32_t{7};
        });
        pastTheEnd_->registerProperty("numberofpages")
            .onInterface("org.pwmt.zathura")
            .withGetter([] { return std::uint32_t{5}; });
        pastTheEnd_->registerMethod("GotoPage")
            .onInterface("org.pwmt.zathura")
            .implementedAs([](std::uint32_t) { return true; });
        pastTheEnd_->finishRegistration();
        pastTheEndBus_->requestName("org.pwmt.zathura.PID-" + std::to_string(pastTheEndZathura));
        pastTheEndBus_->enterEventLoopAsync();
    }

    ~NonsenseViewers() {
        for (auto* bus : {okularBus_.get(), zathuraBus_.get(), pastTheEndBus_.get()}) {
            bus->leaveEventLoop();
        }
    }

private:
    std::unique_ptr<sdbus::IConnection> okularBus_;
    std::unique_ptr<sdbus::IObject> okular_;
    std::unique_ptr<sdbus::IConnection> zathuraBus_;
    std::unique_ptr<sdbus::IObject> zathura_;
    std::unique_ptr<sdbus::IConnection> pastTheEndBus_;
    std::unique_ptr<sdbus::IObject> pastTheEnd_;
};

// Viewers that show a document and answer sensibly, each owning its name on
// a connection of its own, as a wlroots desktop finds them: by name alone,
// no process id to go by.
class DocumentViewers {
public:
    void zathura(std::int32_t pid, std::string file, std::uint32_t page) {
        auto& served = serve("org.pwmt.zathura.PID-" + std::to_string(pid), "/org/pwmt/zathura");
        const auto on = "org.pwmt.zathura";
        served.object->registerProperty("pagenumber").onInterface(on).withGetter([page] {
            return page;
        });
        served.object->registerProperty("numberofpages").onInterface(on).withGetter([] {
            return std::uint32_t{5};
        });
        served.object->registerProperty("filename").onInterface(on).withGetter([file] {
            return file;
        });
        finish(served);
    }

    void okular(std::int32_t pid, std::string document, std::uint32_t page) {
        auto& served = serve("org.kde.okular-" + std::to_string(pid), "/okular");
        const auto on = "org.kde.okular";
        served.object->registerMethod("currentPage").onInterface(on).implementedAs([page] {
            return page;
        });
        served.object->registerMethod("pages").onInterface(on).implementedAs(
            [] { return std::uint32_t{5}; });
        served.object->registerMethod("currentDocument").onInterface(on).implementedAs([document] {
            return document;
        });
        served.object->registerMethod("documentMetaData")
            .onInterface(on)
            .implementedAs([](const std::string&) { return std::string(); });
        finish(served);
    }

    ~DocumentViewers() {
        for (auto& served : served_) {
            served.bus->leaveEventLoop();
        }
    }

private:
    struct Served {
        std::string name;
        std::unique_ptr<sdbus::IConnection> bus;
        std::unique_ptr<sdbus::IObject> object;
    };

    Served& serve(std::string name, const std::string& path) {
        auto bus = sdbus::createSessionBusConnection();
        auto object = sdbus::createObject(*bus, path);
        served_.push_back({std::move(name), std::move(bus), std::move(object)});
        return served_.back();
    }

    static void finish(Served& served) {
        served.object->finishRegistration();
        served.bus->requestName(served.name);
        served.bus->enterEventLoopAsync();
    }

    std::vector<Served> served_;
};

TEST_F(PdfViewerBridgeTest, WithoutAProcessTheViewersOnlyInstanceOnTheBusIsTheOne) {
    DocumentViewers viewers;
    viewers.zathura(4190011, "/home/ann/deck.pdf", 1);
    // Whatever its title says: there is no other.
    const auto zathura = windows.launchWithoutProcess("org.pwmt.zathura", "~/slides.pdf");
    EXPECT_EQ(describe(readOnce(*bridge, main, zathura)), "slide 2 of 5, not playing, deck.pdf");
    // Okular has no instance, and Evince is not on the bus at all.
    EXPECT_EQ(describe(readOnce(*bridge, main,
                                windows.launchWithoutProcess("org.kde.okular", "deck.pdf"))),
              "error: not reached");
    EXPECT_EQ(
        describe(performOnce(*bridge, main, windows.launchWithoutProcess("evince", "deck.pdf"),
                             {Kind::next, 0})),
        "error: not reached");
}

// Where no window can be seen, the one viewer on the bus is reached by its
// process; with two there is no telling which the presenter uses.
TEST_F(PdfViewerBridgeTest, WithoutWindowsTheOneViewerOnTheBusIsReached) {
    // Looks again, and waits for the look to find a viewer or none.
    const auto lookedAgain = [&](bool found) {
        main.advance(PdfViewerBridge::lookInterval);
        std::optional<RunningApplication> reached;
        test::TestWindows::waitUntil(
            [&] {
                main.runPending();
                reached = bridge->reachableApplication();
                return reached.has_value() == found;
            },
            2s);
        return reached;
    };
    EXPECT_EQ(bridge->reachableApplication(), std::nullopt) << "nothing known yet";

    DocumentViewers viewers;
    viewers.zathura(4190031, "/home/ann/deck.pdf", 2);
    const auto zathura = lookedAgain(true);
    ASSERT_TRUE(zathura);
    EXPECT_TRUE(bridge->handles(*zathura));
    EXPECT_EQ(zathura->processIdentifier, 4190031);
    EXPECT_EQ(describe(readOnce(*bridge, main, *zathura)), "slide 3 of 5, not playing, deck.pdf");

    viewers.okular(4190032, "/home/ann/other.pdf", 0);
    EXPECT_EQ(lookedAgain(false), std::nullopt) << "two viewers: no telling which";
}

TEST_F(PdfViewerBridgeTest, WithoutAProcessTheTitleTellsSeveralInstancesApart) {
    DocumentViewers viewers;
    viewers.zathura(4190021, "/home/ann/deck.pdf", 0);
    viewers.zathura(4190022, "/home/ann/old-deck.pdf", 2);
    viewers.zathura(4190023, "/tmp/deck.pdf", 4);
    viewers.okular(4190024, "/home/ann/deck.pdf", 1);
    viewers.okular(4190025, "file:///home/ann/talk.pdf", 3);

    const std::vector<std::tuple<std::string, std::optional<std::string>, std::string>> cases{
        // Zathura's title is the path as given on its command line.
        {"org.pwmt.zathura", "/home/ann/old-deck.pdf", "slide 3 of 5, not playing, old-deck.pdf"},
        // The whole path beats a file name two others share.
        {"org.pwmt.zathura", "/tmp/deck.pdf", "slide 5 of 5, not playing, deck.pdf"},
        // A longer name that holds a shorter one.
        {"org.pwmt.zathura", "~/old-deck.pdf", "slide 3 of 5, not playing, old-deck.pdf"},
        // Two fit as well: neither is taken.
        {"org.pwmt.zathura", "~/deck.pdf", "error: not reached"},
        {"org.pwmt.zathura", "notes.txt", "error: not reached"},
        {"org.pwmt.zathura", std::nullopt, "error: not reached"},
        // Okular's title holds the file's name; its document is a path or a URL.
        {"org.kde.okular", "talk.pdf  — Okular", "slide 3 of 5, not playing, talk.pdf"},
        {"org.kde.okular", "deck.pdf  — Okular", "slide 1 of 5, not playing, deck.pdf"},
    };
    for (const auto& [identity, title, read] : cases) {
        SCOPED_TRACE(identity + " titled " + title.value_or("(none)"));
        FakeWindowSystem desktop;
        auto own = PdfViewerBridge::create({main, desktop});
        EXPECT_EQ(describe(readOnce(*own, main, desktop.launchWithoutProcess(identity, title))),
                  read);
    }
}

TEST_F(PdfViewerBridgeTest, TakesZathuraAndOkularByTheirWindowClass) {
    const std::vector<std::pair<std::optional<std::string>, bool>> cases{
        {"Zathura", true},
        {"zathura", true},
        {"okular", true},
        // Their app_ids on a Wayland compositor.
        {"org.pwmt.zathura", true},
        {"org.kde.okular", true},
        {"Evince", false},
        {"atril", false},
        {"qpdfview", false},
        {"libreoffice-impress", false},
        {std::nullopt, false},
    };
    for (const auto& [identity, handled] : cases) {
        SCOPED_TRACE(identity.value_or("(no identity)"));
        RunningApplication application;
        application.bundleIdentifier = identity;
        application.processIdentifier = 1234;
        EXPECT_EQ(bridge->handles(application), handled);
    }
}

TEST_F(PdfViewerBridgeTest, AViewerNotOnTheBusIsNotReached) {
    // No process id to find it by, another program, a name nobody owns.
    EXPECT_EQ(describe(readOnce(*bridge, main, viewer("Zathura", std::nullopt))),
              "error: not reached");
    EXPECT_EQ(describe(readOnce(*bridge, main, viewer("Evince", 1234))), "error: not reached");
    EXPECT_EQ(describe(readOnce(*bridge, main, viewer("Zathura", absentZathura))),
              "error: not reached");
    EXPECT_EQ(
        describe(performOnce(*bridge, main, viewer("okular", absentZathura), {Kind::next, 0})),
        "error: not reached");
}

TEST_F(PdfViewerBridgeTest, WithoutASessionBusEveryViewerIsNotReached) {
    const test::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    auto lonely = PdfViewerBridge::create({main, windows});
    EXPECT_EQ(describe(readOnce(*lonely, main, viewer("Zathura", absentZathura))),
              "error: not reached");
    EXPECT_EQ(
        describe(performOnce(*lonely, main, viewer("okular", absentZathura), {Kind::goTo, 2})),
        "error: not reached");
}

TEST_F(PdfViewerBridgeTest, AViewerAnsweringNonsenseCostsOneReading) {
    NonsenseViewers viewers;
    EXPECT_EQ(describe(readOnce(*bridge, main, viewer("okular", nonsenseOkular))),
              "error: answered nonsense");
    EXPECT_EQ(describe(readOnce(*bridge, main, viewer("Zathura", nonsenseZathura))),
              "error: answered nonsense");
    EXPECT_EQ(describe(readOnce(*bridge, main, viewer("Zathura", pastTheEndZathura))),
              "error: answered nonsense");
    // Turning a page needs the page first; a method it lacks is nonsense too.
    EXPECT_EQ(
        describe(performOnce(*bridge, main, viewer("Zathura", nonsenseZathura), {Kind::next, 0})),
        "error: answered nonsense");
    EXPECT_EQ(
        describe(performOnce(*bridge, main, viewer("okular", nonsenseOkular), {Kind::last, 0})),
        "error: answered nonsense");
}

TEST_F(PdfViewerBridgeTest, AViewerThatNeverAnswersCostsOneTimeOut) {
    // Each name is owned by a connection that reads nothing.
    auto zathura =
        sdbus::createSessionBusConnection("org.pwmt.zathura.PID-" + std::to_string(silentZathura));
    auto okular =
        sdbus::createSessionBusConnection("org.kde.okular-" + std::to_string(silentOkular));

    const auto started = Clock::now();
    std::optional<test::ReadingAnswer> read;
    bridge->read(viewer("Zathura", silentZathura),
                 [&](test::ReadingAnswer answer) { read.emplace(std::move(answer)); });
    EXPECT_LT(Clock::now() - started, 100ms) << "the main thread waited for the viewer";
    ASSERT_TRUE(test::TestWindows::waitUntil([&] {
        main.runPending();
        return read.has_value();
    }));
    const auto waited = Clock::now() - started;
    EXPECT_EQ(describe(read), "error: not answering");
    EXPECT_GE(waited, PdfViewerBridge::defaultCallTimeout);
    EXPECT_LT(waited, 3 * PdfViewerBridge::defaultCallTimeout) << "more than one time-out";

    EXPECT_EQ(describe(readOnce(*bridge, main, viewer("okular", silentOkular))),
              "error: not answering");
    EXPECT_EQ(describe(performOnce(*bridge, main, viewer("okular", silentOkular), {Kind::goTo, 2})),
              "error: not answering");
}

TEST_F(PdfViewerBridgeTest, NothingIsAnsweredOnceTheBridgeIsGone) {
    auto zathura =
        sdbus::createSessionBusConnection("org.pwmt.zathura.PID-" + std::to_string(silentZathura));
    bool answered = false;
    bridge->read(viewer("Zathura", silentZathura), [&](auto) { answered = true; });
    bridge->perform(viewer("Zathura", silentZathura), {Kind::first, 0},
                    [&](auto) { answered = true; });
    const auto started = Clock::now();
    bridge.reset();
    // The call under way ends within its time-out; the next is dropped.
    EXPECT_LT(Clock::now() - started, 2 * PdfViewerBridge::defaultCallTimeout);
    main.runPending();
    EXPECT_FALSE(answered);
}

TEST_F(PdfViewerBridgeTest, ABrokenBusConnectionIsOpenedAgain) {
    // A bus of this test's own, stopped and started again at one address.
    const test::TemporaryFolder folder;
    const std::string socket = (folder / "bus").string();
    const auto startBus = [&] {
        auto bus = std::make_unique<test::StartedProgram>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                                     "--address=unix:path=" + socket});
        EXPECT_TRUE(test::TestWindows::waitUntil([&] { return std::filesystem::exists(socket); }))
            << "the bus did not start";
        return bus;
    };
    const test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket);
    const std::string name = "org.pwmt.zathura.PID-" + std::to_string(silentZathura);
    // A viewer that never answers shows that its name, so the bus, was
    // reached, and takes a short time-out here.
    auto reached = PdfViewerBridge::create({main, windows, 200ms});

    auto bus = startBus();
    auto owner = sdbus::createSessionBusConnection(name);
    EXPECT_EQ(describe(readOnce(*reached, main, viewer("Zathura", silentZathura))),
              "error: not answering");

    owner.reset();
    bus->stop();
    std::filesystem::remove(socket);
    EXPECT_EQ(describe(readOnce(*reached, main, viewer("Zathura", silentZathura))),
              "error: not reached");

    bus = startBus();
    owner = sdbus::createSessionBusConnection(name);
    EXPECT_EQ(describe(readOnce(*reached, main, viewer("Zathura", silentZathura))),
              "error: not answering");
}

}  // namespace
}  // namespace varelo
