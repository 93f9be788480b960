/*
 * Drives SerialLines against devices that are missing, plain files, /dev/null and
 * pseudo-terminals, and checks each refusal's wording, that a failure leaves no port open, and
 * what an open, a change or a release does to the device. SerialLinesOnPty gives each test a
 * pseudo-terminal with HUPCL set, as a serial port starts. SerialLinesRecorded adds the preloaded
 * modem recorder, skipping without it, an unplug file of the test's own, and a Recording
 * constructed with the fixture, so only this test's calls count. Every SerialLines gets its
 * console names from a lambda, and OPENCOM must come before any line routine works.
 */
#include "lineio/serial_lines.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "chipload/load_sequence.h"
#include "tests/lineio/pseudo_terminal.h"
#include "tests/lineio/recording.h"
#include "tests/lineio/scratch_dir.h"
#include "tests/support/chip_model.h"

namespace {

using lineio::LINE_OFF;
using lineio::LINE_ON;
using lineio::LineResult;
using lineio::SerialLines;
using testing::HasSubstr;
using testing::StartsWith;
using Names = std::vector<std::string>;

// No test may reach the machine's real consoles, so each one names its own.
std::unique_ptr<SerialLines> LinesWithConsoles(Names consoles = {}) {
    // The lambda holds its own copy of the list, so every call returns the same names however long
    // the object lives.
    return std::make_unique<SerialLines>([consoles] { return consoles; });
}

// Its folder does not exist, so the open fails with "the device does not exist" rather than with
// any permission or type error.
const char* const MISSING = "/nonexistent/lineio-test-port";

// A failed open still keeps the path it tried as devicePath, unlike a name refused before any
// open, which leaves it empty.
TEST(SerialLines, DevicesThatAreNotSerialPortsAreNamedAndNothingOpens) {
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    const std::string file = (scratch.path() / "plain-file").string();
    // One byte makes an ordinary non-empty file: it exists, but is no terminal.
    std::ofstream(file).put('x');
    struct Case {
        std::string path;
        std::string words;
    };
    for (const Case& c :
         {Case{MISSING, "the device does not exist ("}, Case{file, "it is not a serial port ("},
          Case{"/dev/null", "it is not a serial port ("}}) {
        auto lines = LinesWithConsoles();
        const LineResult result = lines->OPENCOM(c.path);
        ASSERT_FALSE(result.ok()) << c.path;
        EXPECT_THAT(result.reason(),
                    StartsWith("Could not open the serial port " + c.path + ": " + c.words));
        EXPECT_FALSE(lines->isOpen());
        EXPECT_EQ(lines->devicePath(), c.path);
    }
}

// These fail the name check, so the reason carries no path and lists the accepted forms instead.
TEST(SerialLines, NamesOfNoDeviceAreRefusedBeforeAnyOpen) {
    for (const char* name : {"", "COM0:", "COM257", "ttyUSB0:"}) {
        auto lines = LinesWithConsoles();
        const LineResult result = lines->OPENCOM(name);
        EXPECT_THAT(result.reason(), StartsWith("Could not open a serial port: ")) << name;
        EXPECT_THAT(result.reason(), HasSubstr("COM1: to COM256:")) << name;
        EXPECT_FALSE(lines->isOpen());
        EXPECT_EQ(lines->devicePath(), "") << name;
    }
}

TEST(SerialLines, LinesFailCleanlyWhileNotOpen) {
    auto lines = LinesWithConsoles();
    // Before any OPENCOM, and after one that failed.
    for (bool afterFailedOpen : {false, true}) {
        if (afterFailedOpen) {
            ASSERT_FALSE(lines->OPENCOM(MISSING).ok());
        }
        struct Case {
            // A pointer to a member routine lets one loop try RTS, TXD and DTR with both states.
            LineResult (SerialLines::*routine)(int);
            const char* name;
        };
        for (const Case& c : {Case{&SerialLines::RTS, "RTS"}, Case{&SerialLines::TXD, "TXD"},
                              Case{&SerialLines::DTR, "DTR"}}) {
            for (int state : {LINE_ON, LINE_OFF}) {
                const LineResult result = ((*lines).*c.routine)(state);
                EXPECT_EQ(result.reason(), std::string("Could not turn ") + c.name +
                                               (state == LINE_ON ? " on" : " off") +
                                               ": the serial port is not open.");
            }
        }
    }
}

class SerialLinesOnPty : public testing::Test {
protected:
    void SetUp() override {
        // Every test of this fixture needs the pseudo-terminal, so a failed open of it stops the
        // test here.
        ASSERT_TRUE(pty_.ready());
        // A serial port starts with HUPCL set; make the pseudo-terminal alike.
        ASSERT_TRUE(pty_.setHangupOnClose());
    }

    PseudoTerminal pty_;
};

// With the recorder preloaded, the pseudo-terminal answers the modem calls
// as an adapter would, and each one is recorded.
class SerialLinesRecorded : public SerialLinesOnPty {
protected:
    void SetUp() override {
        // The check comes before the base SetUp, so a hand run without the preload skips without
        // touching the pseudo-terminal.
        if (!Recording::Active()) GTEST_SKIP() << "run under the modem recorder (ctest does)";
        SerialLinesOnPty::SetUp();
        ASSERT_FALSE(scratch_.path().empty());
        // Each test has its own unplug file, so tests running side by side
        // never unplug each other.
        unplugFile_ = (scratch_.path() / "unplugged").string();
        ::setenv("MODEM_RECORDER_UNPLUG_FILE", unplugFile_.c_str(), 1);
    }

    // unplug creates the file and replug deletes it; the file's path was handed over through the
    // environment in SetUp.
    void unplug() { std::ofstream(unplugFile_).put('\n'); }
    void replug() { std::filesystem::remove(unplugFile_); }

    // Counts every recorded call except READ, that is, the line changes since the fixture was
    // built.
    int changes() const {
        int n = 0;
        for (const Recording::Record& r : recording_.records()) n += r.what != "READ" ? 1 : 0;
        return n;
    }

    ScratchDir scratch_;
    std::string unplugFile_;
    Recording recording_;
};

// The word {57, 85, 155} is 24 bits of three changes each, 72, plus one DTR fall, three TXD
// releases and one DTR rise, 77 records in all.
TEST_F(SerialLinesRecorded, WholeLoadIsOneCallPerChangeAndNoReads) {
    auto lines = LinesWithConsoles();
    ASSERT_TRUE(lines->OPENCOM(pty_.slavePath()).ok());
    lines->TIMEINIT();
    const chipload::ProgramWord word{{57, 85, 155}};
    ASSERT_TRUE(chipload::LoadProgramWord(*lines, word).ok());

    const std::vector<Recording::Record> records = recording_.records();
    // DTR falls, 24 bits of three changes, a TXD release after each byte,
    // DTR rises.
    EXPECT_EQ(records.size(), 1u + 24 * 3 + 3 + 1);
    for (const Recording::Record& r : records) {
        EXPECT_NE(r.what, "READ");
        EXPECT_TRUE(r.ok) << r.what;
    }
    // PAUSE_LENGTH is the setup time each data bit must hold before its clock, so a faster change
    // shows up as a fault.
    const testsupport::ChipModel chip = recording_.chip(chipload::PAUSE_LENGTH);
    ASSERT_EQ(chip.latches().size(), 1u);
    EXPECT_EQ(chip.latches()[0].word, testsupport::WordOf(57, 85, 155));
    EXPECT_EQ(chip.latches()[0].bitsShifted, 24);
    EXPECT_THAT(chip.faults(), testing::IsEmpty());
}

TEST_F(SerialLinesRecorded, OpenClearsHangupAloneAndReleaseLeavesLinesAndSettings) {
    termios before{};
    ASSERT_TRUE(pty_.settings(before));
    // The console list names only tty0, so the pseudo-terminal itself may be opened.
    auto lines = LinesWithConsoles({"tty0"});
    ASSERT_TRUE(lines->OPENCOM(pty_.slavePath()).ok());
    EXPECT_TRUE(lines->isOpen());
    EXPECT_EQ(lines->devicePath(), pty_.slavePath());

    termios after{};
    ASSERT_TRUE(pty_.settings(after));
    // SetUp set HUPCL, so after the open c_cflag must equal the earlier flags with that one bit
    // cleared and nothing else changed.
    EXPECT_EQ(after.c_cflag, before.c_cflag & ~static_cast<tcflag_t>(HUPCL));
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0);
    EXPECT_EQ(changes(), 0) << "opening sends nothing";

    ASSERT_TRUE(lines->DTR(LINE_OFF).ok());
    ASSERT_TRUE(lines->TXD(LINE_ON).ok());
    // Taken after two real changes, so any record added by the release below is caught.
    const int changesBeforeRelease = changes();
    // Release by CLOSECOM, and by the object's end.
    lines->CLOSECOM();
    EXPECT_FALSE(lines->isOpen());
    // Reopening first lets the reset release through the destructor as well as through CLOSECOM.
    ASSERT_TRUE(lines->OPENCOM(pty_.slavePath()).ok()) << "reopening what we released";
    lines.reset();
    EXPECT_EQ(changes(), changesBeforeRelease) << "releasing changed a line";
    // HUPCL stays cleared after release, so the last close does not lower the modem lines.
    EXPECT_FALSE(pty_.hangupOnClose());
    // Free for another program too: it can lock it and hold it exclusively.
    const int other = ::open(pty_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // An exclusive flock and a zero TIOCGEXCL show that SerialLines left neither a lock nor
    // exclusive mode behind.
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    int exclusive = 1;
    EXPECT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    ::close(other);
}

TEST_F(SerialLinesOnPty, ANameOfNoDeviceLetsGoOfThePortHeld) {
    // Otherwise the next load would reach the chip on the port left.
    auto lines = LinesWithConsoles();
    ASSERT_TRUE(lines->OPENCOM(pty_.slavePath()).ok());
    // A refused name must drop the pseudo-terminal opened just before, as the next lines confirm.
    EXPECT_FALSE(lines->OPENCOM("COM0:").ok());
    EXPECT_FALSE(lines->isOpen());
    EXPECT_FALSE(lines->RTS(LINE_ON).ok());
}

TEST_F(SerialLinesRecorded, SwitchingPortsReleasesTheFirstAndCanSwitchBack) {
    PseudoTerminal second;
    ASSERT_TRUE(second.ready());
    auto lines = LinesWithConsoles();
    ASSERT_TRUE(lines->OPENCOM(pty_.slavePath()).ok());
    ASSERT_TRUE(lines->RTS(LINE_OFF).ok());
    // The same port again does nothing.
    EXPECT_TRUE(lines->OPENCOM(pty_.slavePath()).ok());
    const int changesBefore = changes();

    ASSERT_TRUE(lines->OPENCOM(second.slavePath()).ok());
    EXPECT_EQ(lines->devicePath(), second.slavePath());
    EXPECT_EQ(changes(), changesBefore) << "switching changed a line";
    EXPECT_FALSE(pty_.hangupOnClose());
    // The first port is free: another holder can take it now.
    {
        auto other = LinesWithConsoles();
        // A second holder can open the first port only because the switch released it; a held port
        // is refused, as PortHeldByAnotherProgramIsInUse shows.
        EXPECT_TRUE(other->OPENCOM(pty_.slavePath()).ok());
    }
    // A port that cannot be opened still lets go of the one held.
    EXPECT_FALSE(lines->OPENCOM(MISSING).ok());
    EXPECT_FALSE(lines->isOpen());
    ASSERT_TRUE(lines->OPENCOM(pty_.slavePath()).ok());
    EXPECT_TRUE(lines->RTS(LINE_ON).ok());
}

TEST_F(SerialLinesRecorded, UnpluggedAdapterIsReleasedAndReopenedAfterReplug) {
    const std::filesystem::path link = scratch_.path() / "ttyUSB0";
    // The port is reached through a symlink so the same name can later lead to a new
    // pseudo-terminal, as after a replug.
    std::filesystem::create_symlink(pty_.slavePath(), link);
    auto lines = LinesWithConsoles();
    ASSERT_TRUE(lines->OPENCOM(link.string()).ok());
    ASSERT_TRUE(lines->DTR(LINE_OFF).ok());

    unplug();
    struct Case {
        LineResult (SerialLines::*routine)(int);
        const char* words;
    };
    for (const Case& c : {Case{&SerialLines::RTS, "Could not turn RTS on"},
                          Case{&SerialLines::TXD, "Could not turn TXD on"},
                          Case{&SerialLines::DTR, "Could not turn DTR on"}}) {
        // Each failure below releases the port, so it is reopened first; opening succeeds while
        // unplugged because it sends nothing.
        ASSERT_TRUE(lines->OPENCOM(link.string()).ok());
        const LineResult gone = ((*lines).*c.routine)(LINE_ON);
        ASSERT_FALSE(gone.ok());
        // deviceGone tells this failure apart from others; the reason ends with the system's text
        // for EIO.
        EXPECT_TRUE(gone.deviceGone()) << gone.reason();
        EXPECT_EQ(gone.reason(), std::string(c.words) + " at the serial port " + link.string() +
                                     ": the adapter seems to have been unplugged (" +
                                     std::strerror(EIO) + ").");
        EXPECT_FALSE(lines->isOpen());
        // Released: nothing more reaches the device.
        EXPECT_THAT(lines->RTS(LINE_ON).reason(), HasSubstr("the serial port is not open"));
    }

    PseudoTerminal replugged;
    ASSERT_TRUE(replugged.ready());
    std::filesystem::remove(link);
    // The old link is removed first, since create_symlink fails on an existing name.
    std::filesystem::create_symlink(replugged.slavePath(), link);
    replug();
    ASSERT_TRUE(lines->OPENCOM(link.string()).ok());
    EXPECT_TRUE(lines->RTS(LINE_OFF).ok());

    int failed = 0;
    for (const Recording::Record& r : recording_.records()) failed += r.ok ? 0 : 1;
    // Exactly three failures: the reopens send nothing, and after each failure the port is closed,
    // so the following RTS call is refused before reaching the device.
    EXPECT_EQ(failed, 3) << "one failed call for each change tried while unplugged";
}

TEST_F(SerialLinesOnPty, StatesOtherThanOnAndOffAreRefused) {
    auto lines = LinesWithConsoles();
    ASSERT_TRUE(lines->OPENCOM(pty_.slavePath()).ok());
    EXPECT_EQ(lines->TXD(2).reason(),
              "Could not set TXD: 2 is not a line state (0 is off, 1 is on).");
    // Negative states are refused as well as those above 1.
    EXPECT_FALSE(lines->TXD(-1).ok());
}

// Another program holds the port: by the lock that serial tools take, or by
// the terminal's exclusive mode alone.
TEST_F(SerialLinesOnPty, PortHeldByAnotherProgramIsInUse) {
    for (const bool byLock : {true, false}) {
        const int holder = ::open(pty_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        // byLock true takes an exclusive flock; false sets only TIOCEXCL, the terminal's exclusive
        // mode.
        ASSERT_EQ(byLock ? ::flock(holder, LOCK_EX | LOCK_NB) : ::ioctl(holder, TIOCEXCL), 0);

        auto lines = LinesWithConsoles();
        const LineResult result = lines->OPENCOM(pty_.slavePath());
        ASSERT_FALSE(result.ok()) << byLock;
        EXPECT_THAT(result.reason(),
                    StartsWith("Could not open the serial port " + pty_.slavePath() +
                               ": it is in use by another program"));
        EXPECT_FALSE(lines->isOpen());
        // The holder's exclusive mode is left alone.
        int exclusive = 0;
        ASSERT_EQ(::ioctl(holder, TIOCGEXCL, &exclusive), 0);
        // The flag must be as the holder left it: set only in the pass that set it, so OPENCOM
        // neither set nor cleared it.
        EXPECT_EQ(exclusive != 0, !byLock);
        EXPECT_TRUE(pty_.hangupOnClose()) << "settings changed on a port in use";
        // Exclusive mode is cleared before closing so the next pass's open of the same device is
        // not refused.
        if (!byLock) ::ioctl(holder, TIOCNXCL);
        ::close(holder);
    }
}

TEST_F(SerialLinesOnPty, ConsoleIsRefusedAndNeverOpened) {
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    const std::filesystem::path link = scratch.path() / "port";
    std::filesystem::create_symlink(pty_.slavePath(), link);

    for (const std::string& path : {pty_.slavePath(), link.string()}) {
        // slaveName gives the form the console list uses, such as "pts/3", so this pseudo-terminal
        // counts as a console.
        auto lines = LinesWithConsoles({"tty0", pty_.slaveName()});
        const LineResult result = lines->OPENCOM(path);
        ASSERT_FALSE(result.ok()) << path;
        // The symlink is refused too, so the console check follows the link to its device.
        EXPECT_THAT(result.reason(), StartsWith("Will not open " + path));
        EXPECT_THAT(result.reason(), HasSubstr("this system's console"));
        EXPECT_FALSE(lines->isOpen());
        // Opening would have cleared it.
        EXPECT_TRUE(pty_.hangupOnClose());
    }
}

// Runs OPENCOM in a child that cannot write to the device: as root, the
// child becomes nobody; otherwise the device is made unwritable to its owner.
TEST_F(SerialLinesOnPty, PermissionDeniedNamesTheOwningGroup) {
    // Where pseudo-terminals belong to root's group, root hands this one to
    // the group that serial ports usually have.
    const group* dialout = ::getgrnam("dialout");
    // A uid of -1 leaves the owner as it is and changes only the group.
    if (::geteuid() == 0 && dialout != nullptr) {
        ASSERT_EQ(::chown(pty_.slavePath().c_str(), static_cast<uid_t>(-1), dialout->gr_gid), 0);
    }
    struct stat slave {};
    ASSERT_EQ(::stat(pty_.slavePath().c_str(), &slave), 0);
    const group* owner = ::getgrgid(slave.st_gid);
    // A root-owned group gives no group for the message to name, so there is nothing to check.
    if (owner == nullptr || std::string(owner->gr_name) == "root") {
        GTEST_SKIP() << "the pseudo-terminal has no group to join";
    }
    const std::string groupName = owner->gr_name;
    // Mode 0 denies the owner; root is not bound by mode bits, which is why the child drops root
    // below.
    ASSERT_EQ(::chmod(pty_.slavePath().c_str(), 0), 0);

    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    // The open runs in a child so root can be given up there while the test process keeps its own
    // ids.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        // Supplementary groups go first and the group before the user, because after setuid the
        // process can no longer change its groups; exit code 2 marks this failing.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(2);
        }
        // The child ends with _exit so none of the test process's exit handlers run twice.
        const std::string reason = LinesWithConsoles()->OPENCOM(pty_.slavePath()).reason();
        const bool written = ::write(channel[1], reason.data(), reason.size()) ==
                             static_cast<ssize_t>(reason.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(channel[1]);
    std::string reason;
    char buffer[512];
    // The parent closed its own write end, so read returns 0 once the child's end closes at its
    // exit.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) reason.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Code 2 is the child's sign that root could not be given up, so the test is skipped rather
    // than failed.
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot drop root here";
    ASSERT_EQ(WEXITSTATUS(status), 0);

    EXPECT_THAT(reason, StartsWith("Could not open the serial port " + pty_.slavePath() +
                                   ": permission denied"));
    // The group named must be the one read from the device's stat, set by the chown above when
    // running as root.
    EXPECT_THAT(reason, HasSubstr("You may need to join the group \"" + groupName +
                                  "\", which owns the device, and then log in again."));
}

}  // namespace
