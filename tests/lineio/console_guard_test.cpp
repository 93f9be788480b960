#include "lineio/console_guard.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/lineio/pseudo_terminal.h"
#include "tests/lineio/scratch_dir.h"

namespace {

using lineio::ConsoleGuard;
using testing::ElementsAre;
using testing::HasSubstr;
using Names = std::vector<std::string>;

ConsoleGuard GuardListing(Names names) {
    return ConsoleGuard([names] { return names; });
}

class ConsoleGuardTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty_.ready());
        ASSERT_FALSE(scratch_.path().empty());
    }

    PseudoTerminal pty_;
    ScratchDir scratch_;
};

TEST_F(ConsoleGuardTest, RefusesAListedConsoleOnly) {
    struct Case {
        const char* what;
        Names consoles;
        bool refused;
    };
    const Case cases[] = {
        {"listed alone", {pty_.slaveName()}, true},
        {"listed among others", {"tty0", "nosuchtty", pty_.slaveName()}, true},
        {"not listed", {"tty0", "nosuchtty"}, false},
        {"no consoles", {}, false},
    };
    for (const Case& c : cases) {
        const lineio::LineResult result = GuardListing(c.consoles).check(pty_.slavePath());
        EXPECT_EQ(!result.ok(), c.refused) << c.what;
        if (c.refused) {
            EXPECT_EQ(result.reason(), "Will not open " + pty_.slavePath() +
                                           ": it is this system's console, so its lines will "
                                           "not be driven.")
                << c.what;
        }
    }
}

TEST_F(ConsoleGuardTest, SeesThroughSymbolicLinks) {
    const std::filesystem::path link = scratch_.path() / "chip-port";
    std::filesystem::create_symlink(pty_.slavePath(), link);
    const std::filesystem::path linkToLink = scratch_.path() / "again";
    std::filesystem::create_symlink(link, linkToLink);

    for (const std::filesystem::path& path : {link, linkToLink}) {
        const lineio::LineResult result = GuardListing({pty_.slaveName()}).check(path.string());
        ASSERT_FALSE(result.ok()) << path;
        // Both names, so the user can see why a harmless-looking one is refused.
        EXPECT_THAT(result.reason(), HasSubstr(path.string() + " (" + pty_.slavePath() + ")"));
    }
    EXPECT_TRUE(GuardListing({"tty0"}).check(link.string()).ok());
}

TEST_F(ConsoleGuardTest, SeesAnotherDeviceFileForTheSameDevice) {
    struct stat slave {};
    ASSERT_EQ(::stat(pty_.slavePath().c_str(), &slave), 0);
    const std::filesystem::path copy = scratch_.path() / "copy";
    if (::mknod(copy.c_str(), S_IFCHR | 0600, slave.st_rdev) != 0) {
        GTEST_SKIP() << "cannot make a device file here (errno " << errno << ")";
    }
    EXPECT_FALSE(GuardListing({pty_.slaveName()}).check(copy.string()).ok());
}

TEST(ConsoleGuard, AlwaysRefusesTheConsoleAlias) {
    if (!std::filesystem::exists("/dev/console")) GTEST_SKIP() << "no /dev/console here";
    EXPECT_FALSE(GuardListing({}).check("/dev/console").ok());
}

// What a guard says in a child process whose controlling terminal is the
// pseudo-terminal at `terminal` (none for an empty path): for each path, "ok"
// or the refusal.
std::vector<std::string> CheckedInAChildOf(const std::string& terminal,
                                           const std::vector<std::string>& paths) {
    int report[2];
    if (::pipe(report) != 0) return {"no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        // A new session, whose first terminal opened becomes its own.
        if (::setsid() < 0) ::_exit(3);
        if (!terminal.empty() && ::open(terminal.c_str(), O_RDWR) < 0) ::_exit(3);
        for (const std::string& path : paths) {
            const lineio::LineResult result = GuardListing({}).check(path);
            const std::string line = (result.ok() ? std::string("ok") : result.reason()) + "\n";
            if (::write(report[1], line.data(), line.size()) < 0) ::_exit(4);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"child failed: " + text};
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

TEST_F(ConsoleGuardTest, RefusesTheControllingTerminalUnderAnyName) {
    const std::filesystem::path link = scratch_.path() / "ttyUSB0";
    std::filesystem::create_symlink(pty_.slavePath(), link);
    PseudoTerminal other;
    ASSERT_TRUE(other.ready());
    const std::vector<std::string> said = CheckedInAChildOf(
        pty_.slavePath(), {pty_.slavePath(), link.string(), "/dev/tty", other.slavePath()});
    ASSERT_EQ(said.size(), 4U) << testing::PrintToString(said);
    const std::string own =
        ": it is the terminal this program runs in (its controlling terminal), "
        "so its lines will not be driven.";
    EXPECT_EQ(said[0], "Will not open " + pty_.slavePath() + own);
    EXPECT_EQ(said[1], "Will not open " + link.string() + " (" + pty_.slavePath() + ")" + own);
    EXPECT_THAT(said[2], testing::StartsWith("Will not open /dev/tty"));
    EXPECT_THAT(said[2], HasSubstr(own));
    EXPECT_EQ(said[3], "ok");
    // Here, where it controls nothing, the same terminal is a port like any.
    EXPECT_TRUE(GuardListing({}).check(pty_.slavePath()).ok());
}

TEST_F(ConsoleGuardTest, RefusesTerminalsAndConsolesByNumberUnderAnotherName) {
    // /dev/tty, /dev/console and a virtual console, through a link, and
    // through a device file of another name where one can be made.
    struct Case {
        const char* device;
        const char* words;
    };
    for (const Case& c :
         {Case{"/dev/tty", "controlling terminal"}, Case{"/dev/console", "this system's console"},
          Case{"/dev/tty0", "this system's console"}}) {
        struct stat original {};
        if (::stat(c.device, &original) != 0) continue;
        const std::filesystem::path link =
            scratch_.path() / (std::string("link-") + (c.device + 5));
        std::filesystem::create_symlink(c.device, link);
        const lineio::LineResult byLink = GuardListing({}).check(link.string());
        EXPECT_THAT(byLink.reason(), HasSubstr(c.words)) << c.device;
        const std::filesystem::path copy =
            scratch_.path() / (std::string("copy-") + (c.device + 5));
        if (::mknod(copy.c_str(), S_IFCHR | 0600, original.st_rdev) == 0) {
            EXPECT_THAT(GuardListing({}).check(copy.string()).reason(), HasSubstr(c.words))
                << c.device;
        }
    }
}

// The numbered ranges at their edges, by device files made in a scratch
// folder; none is opened. The numbers are Linux's allocation
// (Documentation/admin-guide/devices.txt): major 4 holds the virtual
// consoles tty0..tty63 at minors 0..63 and the serial ports from ttyS0 at
// minor 64; major 5 holds /dev/tty (0), /dev/console (1) and /dev/ptmx (2).
// The checks run in a new session, with no controlling terminal and no
// console listed, so that only the numbers decide.
TEST_F(ConsoleGuardTest, RefusesTheNumberedTerminalsUpToTheirEdgesAndNoFurther) {
    struct Case {
        unsigned major;
        unsigned minor;
        const char* device;
        const char* refusal;  // nullptr: a port like any other
    };
    const char* const console = "this system's console";
    const char* const own = "controlling terminal";
    const Case cases[] = {
        {4, 0, "tty0, the virtual console on screen", console},
        {4, 1, "tty1", console},
        {4, 63, "tty63, the last virtual console", console},
        {4, 64, "ttyS0, the first serial port", nullptr},
        {4, 255, "ttyS191", nullptr},
        {5, 0, "/dev/tty", own},
        {5, 1, "/dev/console", console},
        {5, 2, "/dev/ptmx", nullptr},
        {5, 64, "cua0, ttyS0's callout device", nullptr},
        {3, 0, "ttyp0, an old pseudo-terminal", nullptr},
        {3, 63, "ttyp63", nullptr},
        {6, 0, "lp0, a printer", nullptr},
        {136, 0, "pts/0", nullptr},
    };
    std::vector<std::string> paths;
    for (const Case& c : cases) {
        const std::filesystem::path node =
            scratch_.path() / ("dev-" + std::to_string(c.major) + "-" + std::to_string(c.minor));
        if (::mknod(node.c_str(), S_IFCHR | 0600, makedev(c.major, c.minor)) != 0) {
            GTEST_SKIP() << "cannot make a device file here (errno " << errno << ")";
        }
        paths.push_back(node.string());
    }
    const std::vector<std::string> said = CheckedInAChildOf("", paths);
    ASSERT_EQ(said.size(), paths.size()) << testing::PrintToString(said);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const Case& c = cases[i];
        if (c.refusal == nullptr) {
            EXPECT_EQ(said[i], "ok") << c.major << ":" << c.minor << " " << c.device;
        } else {
            EXPECT_THAT(said[i], HasSubstr(c.refusal))
                << c.major << ":" << c.minor << " " << c.device;
        }
    }
}

TEST(ConsoleGuard, LetsAMissingDeviceThrough) {
    // Opening it reports that it does not exist, which says more.
    EXPECT_TRUE(GuardListing({"tty0"}).check("/nonexistent/lineio-port").ok());
}

TEST(ConsoleGuard, RefusesAConsoleByNameWhenItsDeviceFileIsMissing) {
    // A container's own /dev may lack the console's node while sysfs still
    // lists the port; the port list must not offer it.
    const ConsoleGuard guard = GuardListing({"ttyLINEIOTEST9"});
    const lineio::LineResult refused = guard.check("/dev/ttyLINEIOTEST9");
    EXPECT_FALSE(refused.ok());
    EXPECT_THAT(refused.reason(), HasSubstr("console"));
    EXPECT_FALSE(guard.check("/dev/../dev/ttyLINEIOTEST9").ok());
    EXPECT_TRUE(guard.check("/dev/ttyLINEIOTEST8").ok());
}

TEST(ConsoleGuard, ReadsBothKernelFormats) {
    EXPECT_THAT(ConsoleGuard::ParseActiveList("tty0 ttyS0\n"), ElementsAre("tty0", "ttyS0"));
    EXPECT_THAT(ConsoleGuard::ParseActiveList("ttyS0"), ElementsAre("ttyS0"));
    EXPECT_THAT(ConsoleGuard::ParseActiveList("\n"), ElementsAre());
    EXPECT_THAT(ConsoleGuard::ParseConsolesTable("ttyS0                -W- (EC p a)    4:64\n"
                                                 "tty0                 -WU (E  p  )    4:1\n"
                                                 "\n"),
                ElementsAre("ttyS0", "tty0"));
}

}  // namespace
