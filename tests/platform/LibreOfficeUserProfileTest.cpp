// Turning LibreOffice's pipe for Varelo on and off in profile folders made
// for each case, with LibreOffice's running faked.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "varelo/platform/LibreOfficePipeItem.h"
#include "varelo/platform/LibreOfficeUserProfile.h"
#include "varelo/testing/ChildProcess.h"
#include "varelo/testing/TemporaryFolder.h"
#include "varelo/testing/TestFiles.h"

namespace varelo {
namespace {

using Setting = LibreOfficeProfile::Setting;
using Kind = LibreOfficeProfile::Error::Kind;

// Holds the item alone, without a line break, so callers add "\n" where the file needs one.
const std::string ours(LibreOfficePipeItem::text);

// Path, name and value go in as they are, so the caller passes them already escaped, as in "Q
// &amp; A". The result ends in a line break, so calls can be joined into a file body.
std::string line(const std::string& path, const std::string& name, const std::string& value) {
    return "<item oor:path=\"" + path + "\"><prop oor:name=\"" + name +
           "\" oor:op=\"fuse\"><value>" + value + "</value></prop></item>\n";
}

// A profile as LibreOffice 7.4 leaves it: sorted by path and property,
// one item a line, entities and non-ASCII text in its values.
std::string written(const std::string& extra = {}) {
    // `extra` must be whole lines. It lands between OfficeRestartInProgress and
    // ooSetupInstCompleted, where a sorted file would hold ooSetupConnectionURL: capitals sort
    // before small letters, and "ooSetupC" before "ooSetupI".
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
           "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n" +
           line(
               "/org.openoffice.Office.Common/History/PickList/"
               "org.openoffice.Office.Common:ItemList['file:///home/ana/Q%20&amp;%20A.odp']",
               "Title", "Q &amp; A — «draft»") +
           line("/org.openoffice.Office.Common/Misc", "FirstRun", "false") +
           line("/org.openoffice.Setup/Office", "OfficeRestartInProgress", "false") + extra +
           line("/org.openoffice.Setup/Office", "ooSetupInstCompleted", "true") +
           line("/org.openoffice.Setup/Product", "ooSetupLastVersion", "7.4") + "</oor:items>\n";
}

// One profile in a temporary folder of its own, with the answer to "is LibreOffice running" taken
// from a plain flag. The callback captures `this`, so the object has to stay where it was made.
class Profile {
public:
    // `folder_` is declared before `profile_`, so it exists by the time the two paths are built
    // from it. The "user" folder is just a path here; write() creates it, which lets a case start
    // with no profile at all.
    Profile() : profile_({folder_ / "user", folder_ / "pipe"}, [this] { return running; }) {}

    LibreOfficeUserProfile& operator*() { return profile_; }
    LibreOfficeUserProfile* operator->() { return &profile_; }
    // Can be called again to stand for LibreOffice rewriting its file, since creating a folder
    // that exists is no error.
    void write(const std::string& contents) {
        std::filesystem::create_directories(folder_ / "user");
        test::writeText(profile_.file(), contents);
    }
    // Asks for a regular file because one case puts a folder at this path; that then reads as no
    // contents instead of failing the helper.
    std::optional<std::string> contents() const {
        if (!std::filesystem::is_regular_file(profile_.file())) {
            return std::nullopt;
        }
        return test::readText(profile_.file());
    }
    // Anything at the backup's path counts here, unlike in contents(), so an unexpected entry
    // there is not mistaken for "no copy".
    std::optional<std::string> backup() const {
        if (!std::filesystem::exists(profile_.backup())) {
            return std::nullopt;
        }
        return test::readText(profile_.backup());
    }
    const test::TemporaryFolder& folder() const { return folder_; }

    // The callback returns the value at the time it is called, so a test can flip this between two
    // calls on the same profile.
    bool running = false;

private:
    test::TemporaryFolder folder_{"varelo-libreoffice"};
    LibreOfficeUserProfile profile_;
};

// Each case gets a fresh profile, is arranged, has its state read, and is then turned on. The
// file, its backup and the state afterwards are held against the table, so a refusal is checked
// for leaving no trace as well as for its kind.
TEST(LibreOfficeUserProfile, TurningOnEditsOnlyWhatItMaySafely) {
    struct Case {
        const char* what;
        std::function<void(Profile&)> arrange;
        Setting before;
        // None: turning on succeeds.
        std::optional<Kind> refused;
        // The file after turning on; none: as it was.
        std::optional<std::string> after;
        // The copy beside it; none: no copy.
        std::optional<std::string> backup;
    };
    // The 13 bytes cut from written() in the second case are "</oor:items>", 12 characters, and
    // its line break. The item goes in their place and the end tag is put back after it. The case
    // with 700 bytes stops inside an item, well before that end tag.
    const Case cases[] = {
        {"no profile yet: a minimal file", [](Profile&) {}, Setting::off, std::nullopt,
         LibreOfficePipeItem::newFile(), std::nullopt},
        {"other settings kept byte for byte, a copy kept", [](Profile& p) { p.write(written()); },
         Setting::off, std::nullopt,
         // Added last: LibreOffice sorts it into place when it next ends.
         written().substr(0, written().size() - 13) + ours + "\n</oor:items>\n", written()},
        {"our setting already there: nothing written",
         [](Profile& p) { p.write(written(ours + "\n")); }, Setting::on, std::nullopt, std::nullopt,
         std::nullopt},
        {"set by someone else: left as it is",
         [](Profile& p) {
             // Same path and property as our item but a different value: the property is taken,
             // and turning on must not overwrite it.
             p.write(written(line("/org.openoffice.Setup/Office", "ooSetupConnectionURL",
                                  "socket,host=localhost,port=2002;urp;")));
         },
         Setting::others, Kind::others, std::nullopt, std::nullopt},
        {"damaged: cut short by a full disk", [](Profile& p) { p.write(written().substr(0, 700)); },
         Setting::damaged, Kind::damaged, std::nullopt, std::nullopt},
        {"unreadable: not a file",
         [](Profile& p) { std::filesystem::create_directories(p->file()); }, Setting::unreadable,
         Kind::unreadable, std::nullopt, std::nullopt},
        {"LibreOffice running",
         [](Profile& p) {
             p.write(written());
             p.running = true;
         },
         Setting::off, Kind::running, std::nullopt, std::nullopt},
        {"LibreOffice running without a profile yet", [](Profile& p) { p.running = true; },
         Setting::off, Kind::running, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Profile profile;
        c.arrange(profile);
        // Taken before anything is called on the profile, as the value to compare with when a case
        // expects no change. It is empty both for a missing file and for a folder in its place.
        const auto original = profile.contents();
        const auto state = profile->state();
        EXPECT_EQ(state.setting, c.before);
        EXPECT_EQ(state.running, profile.running);
        // A problem text goes with a file that can't be used. A running LibreOffice or someone
        // else's setting is an ordinary state and leaves it empty.
        EXPECT_EQ(state.problem.empty(),
                  c.before != Setting::damaged && c.before != Setting::unreadable)
            << state.problem;

        const auto turned = profile->turnOn();
        if (c.refused) {
            // An ASSERT, because the next lines read the error, which exists only if turning on
            // failed.
            ASSERT_FALSE(turned);
            EXPECT_EQ(turned.error().kind, *c.refused);
            EXPECT_FALSE(turned.error().reason.empty());
        } else {
            // The message is evaluated only when the check fails, so error() is not reached on
            // success.
            EXPECT_TRUE(turned) << turned.error().reason;
        }
        // No expected text means the file must equal what was there before, whether turning on was
        // refused or found our item already in place.
        EXPECT_EQ(profile.contents(), c.after ? c.after : original);
        EXPECT_EQ(profile.backup(), c.backup);
        if (c.after) {
            // Checked where turning on wrote the file: the result is readable and writable by its
            // owner alone, for a new file and a replaced one alike.
            EXPECT_EQ(test::modeOf(profile->file()), 0600u);
            EXPECT_EQ(profile->state().setting, Setting::on);
        }
        if (!turned) {
            // Compares the whole state, not just the setting, with the one read before the
            // attempt.
            EXPECT_EQ(profile->state(), state) << "nothing changed";
        }
    }
}

TEST(LibreOfficeUserProfile, TurningOffRemovesExactlyOurItemWhereverLibreOfficeSortedIt) {
    Profile profile;
    profile.write(written());
    // Read before the first turnOn(), so the check further down covers every write made in
    // between.
    const auto folderMode = test::modeOf(profile->file().parent_path());
    // This first change makes the backup, which holds plain written(). The later checks rely on
    // that.
    ASSERT_TRUE(profile->turnOn());

    // LibreOffice ran and ended: it rewrote the file sorted, ours between
    // two of its own, and added settings of its own.
    const std::string sorted =
        written(ours + "\n" + line("/org.openoffice.Setup/Office", "ooSetupInstalled", "true"));
    profile.write(sorted);
    EXPECT_EQ(profile->state().setting, Setting::on);

    profile.running = true;
    // Turning off is refused while LibreOffice runs, just as turning on is, and the file stays as
    // it was.
    ASSERT_FALSE(profile->turnOff());
    EXPECT_EQ(profile.contents(), sorted) << "not while LibreOffice runs";

    profile.running = false;
    ASSERT_TRUE(profile->turnOff());
    // Our item goes together with its line break, leaving no empty line, while ooSetupInstalled,
    // added after we turned the setting on, stays.
    EXPECT_EQ(profile.contents(),
              written(line("/org.openoffice.Setup/Office", "ooSetupInstalled", "true")));
    EXPECT_EQ(profile.backup(), written()) << "the first copy is never replaced";
    EXPECT_EQ(test::modeOf(profile->file().parent_path()), folderMode)
        << "LibreOffice's folder keeps its mode";
    // With our item gone, a second call succeeds, so callers need not check the state first.
    EXPECT_TRUE(profile->turnOff()) << "nothing left to remove";

    // Turning on and off again gives back the file byte for byte.
    const auto before = profile.contents();
    // This time the item is added at the end rather than in sorted place, so removal is tried at
    // both positions.
    ASSERT_TRUE(profile->turnOn());
    ASSERT_TRUE(profile->turnOff());
    EXPECT_EQ(profile.contents(), before);
    // Everything in the folder must be the profile file or its backup; a leftover from writing
    // would show up under a third name.
    for (const auto& entry : std::filesystem::directory_iterator(profile->file().parent_path())) {
        const auto name = entry.path().filename().string();
        EXPECT_TRUE(name == "registrymodifications.xcu" ||
                    name == "registrymodifications.xcu.varelo-backup")
            << "no temporary file left: " << name;
    }
}

TEST(LibreOfficeUserProfile, TurningOffLeavesWhatIsNotOurs) {
    // A pipe like ours but with another name. Turning off must go by the whole value, not by the
    // property or by "pipe" at its start.
    const std::string others =
        written(line("/org.openoffice.Setup/Office", "ooSetupConnectionURL", "pipe,name=x;urp;"));
    Profile set;
    set.write(others);
    // Success, not refusal: with nothing of ours in the file, the wanted result already holds.
    EXPECT_TRUE(set->turnOff());
    EXPECT_EQ(set.contents(), others);

    // 500 bytes end inside the second item, so the file can't be read as a whole. Here turning off
    // is refused, since it can't tell whether our item was there.
    const std::string damaged = written().substr(0, 500);
    Profile cut;
    cut.write(damaged);
    const auto refused = cut->turnOff();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::damaged);
    EXPECT_EQ(cut.contents(), damaged);

    Profile none;
    EXPECT_TRUE(none->turnOff());
    EXPECT_EQ(none.contents(), std::nullopt) << "no profile is made to turn something off";
    // None of the three calls changed a file, so none may have made a copy.
    for (const Profile* profile : {&set, &cut, &none}) {
        EXPECT_EQ(profile->backup(), std::nullopt);
    }
}

TEST(LibreOfficeUserProfile, ThePipeCountsOnlyWhileASocketListensThere) {
    Profile profile;
    const auto pipe = profile.folder() / "pipe";
    // Nothing exists at the path yet, which must read as closed and not as an error.
    EXPECT_FALSE(profile->state().pipeOpen);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, to leave room for the terminating zero that strcpy writes. A very long
    // temporary folder path stops the test here instead of overrunning the field.
    ASSERT_LT(pipe.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, pipe.c_str());
    // Binding creates the socket file, but connections are accepted only after listen(), so both
    // are needed before the pipe counts as open.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    EXPECT_TRUE(profile->state().pipeOpen);

    // What a killed LibreOffice leaves: the socket file, with no one listening.
    ::close(fd);
    // Closing a Unix socket leaves its file behind. This makes sure of it, so that the last check
    // shows a bare file is not enough.
    ASSERT_TRUE(std::filesystem::exists(pipe));
    EXPECT_FALSE(profile->state().pipeOpen);
}

TEST(LibreOfficeUserProfile, SeesALibreOfficeProcessOfThisUser) {
    // Any program under LibreOffice's process name is taken for it.
    test::TemporaryFolder folder;
    // Linux names a process after the file it runs, so a copy of a harmless program under this
    // name passes for LibreOffice.
    const auto program = folder / "soffice.bin";
    std::filesystem::copy_file("/bin/sleep", program);
    test::ChildProcess office;
    ASSERT_TRUE(office.start({program.string(), "30"}, {}));
    // Until the child has run the program, it bears the test's name.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls until the new name shows, for at most five seconds; the check after the loop reports a
    // timeout as a failure.
    while (!LibreOfficeUserProfile::libreOfficeRunning() &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(LibreOfficeUserProfile::libreOfficeRunning());
    office.signal(SIGTERM);
    (void)office.wait(std::chrono::seconds(5));

    // Other helpers' LibreOffices may run on this machine: the rest is read
    // from a folder laid out as /proc.
    const auto processes = folder / "proc";
    // Lays out one process as /proc does: a folder named by its number, with the command name and
    // a line break in "comm".
    const auto process = [&](const char* id, const char* command) {
        std::filesystem::create_directories(processes / id);
        test::writeText(processes / id / "comm", std::string(command) + "\n");
    };
    process("1", "systemd");
    // Near misses on both sides: "soffice" is shorter than the name looked for and
    // "soffice.binary" longer, so matching by prefix would fail here.
    process("812", "soffice");
    process("813", "soffice.binary");
    // The right command name in a folder that is not a number: such entries of /proc are not
    // processes and must be passed over.
    std::filesystem::create_directories(processes / "net");
    test::writeText(processes / "net" / "comm", "soffice.bin\n");
    EXPECT_FALSE(LibreOfficeUserProfile::libreOfficeRunning(processes));
    for (const char* command : {"soffice.bin", "oosplash"}) {
        // Writes over the same process each time, so each name is tried without the other present.
        process("4242", command);
        EXPECT_TRUE(LibreOfficeUserProfile::libreOfficeRunning(processes)) << command;
    }
    // Changes the owner of the process folder but not of the "comm" file in it, so the folder's
    // owner is what decides. Giving a folder away needs privileges; without them the test stops
    // here.
    ASSERT_EQ(::chown((processes / "4242").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(LibreOfficeUserProfile::libreOfficeRunning(processes)) << "another user's";
}

TEST(LibreOfficeUserProfile, FindsTheProfileUnderTheConfigFolder) {
    const auto places = LibreOfficeUserProfile::defaultPlaces();
    EXPECT_EQ(places.folder.filename(), "user");
    EXPECT_EQ(places.folder.parent_path().filename(), "4");
    // The user's number is part of the name, so two users on one machine get different pipes: for
    // user 1000 it is /tmp/OSL_PIPE_1000_varelo.
    EXPECT_EQ(places.pipe, "/tmp/OSL_PIPE_" + std::to_string(::getuid()) + "_varelo");
}

}  // namespace
}  // namespace varelo
