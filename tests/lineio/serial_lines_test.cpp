#include "lineio/serial_lines.h"

#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/lineio/pseudo_terminal.h"
#include "tests/lineio/scratch_dir.h"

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
    return std::make_unique<SerialLines>([consoles] { return consoles; });
}

const char* const MISSING = "/nonexistent/lineio-test-port";

TEST(SerialLines, MissingDeviceIsNamedAndNothingOpens) {
    auto lines = LinesWithConsoles();
    const LineResult result = lines->OPENCOM(MISSING);
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.reason(), StartsWith(std::string("Could not open the serial port ") +
                                            MISSING + ": the device does not exist ("));
    EXPECT_FALSE(lines->isOpen());
}

TEST(SerialLines, EmptyNameFails) {
    EXPECT_EQ(LinesWithConsoles()->OPENCOM("").reason(),
              "Could not open a serial port: no port was named.");
}

TEST(SerialLines, LinesFailCleanlyWhileNotOpen) {
    auto lines = LinesWithConsoles();
    // Before any OPENCOM, and after one that failed.
    for (bool afterFailedOpen : {false, true}) {
        if (afterFailedOpen) {
            ASSERT_FALSE(lines->OPENCOM(MISSING).ok());
        }
        struct Case {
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
        ASSERT_TRUE(pty_.ready());
        // A serial port starts with HUPCL set; make the pseudo-terminal alike.
        ASSERT_TRUE(pty_.setHangupOnClose());
    }

    PseudoTerminal pty_;
};

TEST_F(SerialLinesOnPty, OpensAndKeepsHangupClearPastItsOwnEnd) {
    auto lines = LinesWithConsoles({"tty0"});
    ASSERT_TRUE(lines->OPENCOM(pty_.slavePath()).ok());
    EXPECT_TRUE(lines->isOpen());
    EXPECT_EQ(lines->devicePath(), pty_.slavePath());
    EXPECT_FALSE(pty_.hangupOnClose());

    // Qt's close() would write back the settings it found at open, HUPCL
    // with them; the lines must outlive the object as they outlive the tool.
    lines.reset();
    EXPECT_FALSE(pty_.hangupOnClose());
}

TEST_F(SerialLinesOnPty, ModemLineFailuresAreReportedWithLineAndDevice) {
    auto lines = LinesWithConsoles();
    ASSERT_TRUE(lines->OPENCOM(pty_.slavePath()).ok());
    // A pseudo-terminal has no modem lines, so the system refuses each change.
    struct Case {
        LineResult (SerialLines::*routine)(int);
        const char* name;
    };
    for (const Case& c : {Case{&SerialLines::RTS, "RTS"}, Case{&SerialLines::DTR, "DTR"}}) {
        for (int state : {LINE_ON, LINE_OFF}) {
            const LineResult result = ((*lines).*c.routine)(state);
            ASSERT_FALSE(result.ok()) << c.name << state;
            const std::string expected = std::string("Could not turn ") + c.name +
                                         (state == LINE_ON ? " on" : " off") +
                                         " at the serial port " + pty_.slavePath() + ": ";
            EXPECT_THAT(result.reason(), StartsWith(expected));
            // ... followed by the system's own words.
            EXPECT_GT(result.reason().size(), expected.size() + 2) << result.reason();
        }
    }
    // The kernel takes a break request on a pseudo-terminal and ignores it.
    EXPECT_TRUE(lines->TXD(LINE_ON).ok());
    EXPECT_TRUE(lines->TXD(LINE_OFF).ok());
}

TEST_F(SerialLinesOnPty, StatesOtherThanOnAndOffAreRefused) {
    auto lines = LinesWithConsoles();
    ASSERT_TRUE(lines->OPENCOM(pty_.slavePath()).ok());
    EXPECT_EQ(lines->TXD(2).reason(),
              "Could not set TXD: 2 is not a line state (0 is off, 1 is on).");
    EXPECT_FALSE(lines->TXD(-1).ok());
}

TEST_F(SerialLinesOnPty, RetriesAfterFailureThenHoldsThePort) {
    auto lines = LinesWithConsoles();
    ASSERT_FALSE(lines->OPENCOM(MISSING).ok());
    ASSERT_TRUE(lines->OPENCOM(pty_.slavePath()).ok());
    EXPECT_FALSE(pty_.hangupOnClose());

    EXPECT_TRUE(lines->OPENCOM(pty_.slavePath()).ok());
    const LineResult other = lines->OPENCOM(MISSING);
    EXPECT_EQ(other.reason(), "The serial port " + pty_.slavePath() + " is already open; " +
                                  MISSING + " was not opened.");
    EXPECT_TRUE(lines->isOpen());
    EXPECT_EQ(lines->devicePath(), pty_.slavePath());
}

TEST_F(SerialLinesOnPty, PortHeldByAnotherOwnerIsInUse) {
    auto first = LinesWithConsoles();
    ASSERT_TRUE(first->OPENCOM(pty_.slavePath()).ok());
    auto second = LinesWithConsoles();
    const LineResult result = second->OPENCOM(pty_.slavePath());
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.reason(), StartsWith("Could not open the serial port " + pty_.slavePath() +
                                            ": it is in use by another program"));
    EXPECT_FALSE(second->isOpen());
}

TEST_F(SerialLinesOnPty, ConsoleIsRefusedAndNeverOpened) {
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    const std::filesystem::path link = scratch.path() / "port";
    std::filesystem::create_symlink(pty_.slavePath(), link);

    for (const std::string& path : {pty_.slavePath(), link.string()}) {
        auto lines = LinesWithConsoles({"tty0", pty_.slaveName()});
        const LineResult result = lines->OPENCOM(path);
        ASSERT_FALSE(result.ok()) << path;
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
    if (::geteuid() == 0 && dialout != nullptr) {
        ASSERT_EQ(::chown(pty_.slavePath().c_str(), static_cast<uid_t>(-1), dialout->gr_gid), 0);
    }
    struct stat slave {};
    ASSERT_EQ(::stat(pty_.slavePath().c_str(), &slave), 0);
    const group* owner = ::getgrgid(slave.st_gid);
    if (owner == nullptr || std::string(owner->gr_name) == "root") {
        GTEST_SKIP() << "the pseudo-terminal has no group to join";
    }
    const std::string groupName = owner->gr_name;
    ASSERT_EQ(::chmod(pty_.slavePath().c_str(), 0), 0);

    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(2);
        }
        const std::string reason = LinesWithConsoles()->OPENCOM(pty_.slavePath()).reason();
        const bool written = ::write(channel[1], reason.data(), reason.size()) ==
                             static_cast<ssize_t>(reason.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(channel[1]);
    std::string reason;
    char buffer[512];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) reason.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot drop root here";
    ASSERT_EQ(WEXITSTATUS(status), 0);

    EXPECT_THAT(reason, StartsWith("Could not open the serial port " + pty_.slavePath() +
                                   ": permission denied"));
    EXPECT_THAT(reason, HasSubstr("You may need to join the group \"" + groupName +
                                  "\", which owns the device, and then log in again."));
}

}  // namespace
