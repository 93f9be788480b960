#include "lineio/console_guard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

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
