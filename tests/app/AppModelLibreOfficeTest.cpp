// The "read slides from LibreOffice" switch: LibreOffice's profile (a folder
// of the harness's own) is changed only at the user's word, never under a
// running LibreOffice, and set back exactly.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "varelo/platform/LibreOfficePipeItem.h"
#include "varelo/testing/AppTesting.h"
#include "varelo/testing/TestFiles.h"

namespace varelo::test {
namespace {

using Note = LibreOfficeSwitch::Note;

const std::string others =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\">\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"FirstRun\" "
    "oor:op=\"fuse\"><value>false</value></prop></item>\n"
    "</oor:items>\n";
const std::string withOurs = others.substr(0, others.size() - 13) +
                             std::string(LibreOfficePipeItem::text) + "\n</oor:items>\n";

struct ChangeCounter final : AppModelObserver {
    void modelChanged(ModelChange change) override {
        changes += change == ModelChange::readLibreOffice ? 1 : 0;
    }
    int changes = 0;
};

class LibreOfficeHarness : public AppHarness {
public:
    LibreOfficeHarness() {
        launchedBefore();
        std::filesystem::create_directories(libreOfficeFolder / "user");
    }
    void write(const std::string& contents) { writeText(libreOffice->file(), contents); }
    std::string contents() { return readText(libreOffice->file()); }
    void poll() { main.advance(LibreOfficeSwitch::pollInterval); }
    Note note() const { return model->libreOfficeNote(); }
};

// A socket listening where LibreOffice opens its pipe.
class Pipe {
public:
    explicit Pipe(const std::filesystem::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(fd_, 1) == 0;
    }
    ~Pipe() { ::close(fd_); }
    bool listening() const { return listening_; }

private:
    int fd_;
    bool listening_ = false;
};

TEST(AppModelLibreOffice, TheProfileIsChangedOnlyAtTheUsersWordAndSetBackExactly) {
    LibreOfficeHarness harness;
    harness.write(others);
    AppModel& model = harness.start();
    auto counter = std::make_shared<ChangeCounter>();
    model.addObserver(counter);
    EXPECT_FALSE(model.readLibreOffice());
    EXPECT_EQ(harness.contents(), others);
    EXPECT_FALSE(std::filesystem::exists(harness.libreOffice->backup()));

    model.setReadLibreOffice(true);
    EXPECT_TRUE(model.readLibreOffice());
    EXPECT_EQ(harness.note(), Note::none);
    EXPECT_EQ(harness.contents(), withOurs);
    EXPECT_TRUE(harness.settings->boolean("readLibreOffice"));
    EXPECT_GE(counter->changes, 1);

    model.setReadLibreOffice(false);
    EXPECT_EQ(harness.contents(), others);
    EXPECT_FALSE(harness.settings->boolean("readLibreOffice"));
}

TEST(AppModelLibreOffice, ARunningLibreOfficeIsWaitedForAndARestartAskedFor) {
    LibreOfficeHarness harness;
    harness.write(others);
    AppModel& model = harness.start();
    harness.libreOfficeRunning = true;

    model.setReadLibreOffice(true);
    EXPECT_EQ(harness.note(), Note::quitFirst);
    harness.poll();
    EXPECT_EQ(harness.note(), Note::quitFirst);
    EXPECT_EQ(harness.contents(), others) << "not under a running LibreOffice";

    // LibreOffice ended: the next look makes the change.
    harness.libreOfficeRunning = false;
    harness.poll();
    EXPECT_EQ(harness.note(), Note::none);
    EXPECT_EQ(harness.contents(), withOurs);

    // Started again: no more looking until the switch is touched.
    harness.libreOfficeRunning = true;
    harness.poll();
    EXPECT_EQ(harness.note(), Note::none);
    // It offers the pipe: nothing to say.
    {
        Pipe pipe(harness.libreOfficeFolder / "pipe");
        ASSERT_TRUE(pipe.listening());
        model.setReadLibreOffice(true);
        EXPECT_EQ(harness.note(), Note::none);
    }
    // A LibreOffice that runs without the pipe started before the change.
    model.setReadLibreOffice(true);
    EXPECT_EQ(harness.note(), Note::restart);
    harness.libreOfficeRunning = false;
    harness.poll();
    EXPECT_EQ(harness.note(), Note::none);

    // Turning off waits the same way.
    harness.libreOfficeRunning = true;
    model.setReadLibreOffice(false);
    EXPECT_EQ(harness.note(), Note::quitFirst);
    EXPECT_EQ(harness.contents(), withOurs);
    harness.libreOfficeRunning = false;
    harness.poll();
    EXPECT_EQ(harness.note(), Note::none);
    EXPECT_EQ(harness.contents(), others);
}

TEST(AppModelLibreOffice, OnlyWhatVareloAddedIsTakenOut) {
    // An administrator set the very same pipe: switching off leaves it.
    LibreOfficeHarness harness;
    harness.write(withOurs);
    AppModel& model = harness.start();
    model.setReadLibreOffice(true);
    model.setReadLibreOffice(false);
    EXPECT_EQ(harness.contents(), withOurs);

    // Turned off while LibreOffice ran, and Varelo quit before it: the next
    // launch finishes the change.
    LibreOfficeHarness later;
    later.write(withOurs);
    (void)later.settings->setBoolean("libreOfficePipeAdded", true);
    later.start();
    EXPECT_EQ(later.contents(), others);
    EXPECT_FALSE(later.settings->boolean("libreOfficePipeAdded"));
}

}  // namespace
}  // namespace varelo::test
