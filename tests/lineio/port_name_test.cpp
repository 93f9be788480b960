#include "lineio/port_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#ifndef _WIN32
#include "tests/lineio/pseudo_terminal.h"
#include "tests/lineio/scratch_dir.h"
#endif

namespace {

using lineio::DevicePathFor;
using lineio::PortDisplayName;
using lineio::PortNameProblem;
using lineio::PortPresent;

struct Case {
    const char* name;
    const char* path;
};

// Only names are mapped here; nothing is opened or even looked up.
#ifdef _WIN32
TEST(DevicePathFor, ComNamesAreTheWindowsPortNames) {
    // The colon goes: CreateFileW wants "COM7"; any case is the same port.
    const Case cases[] = {
        {"COM1:", "COM1"},   {"com7:", "COM7"},     {"COM7", "COM7"},
        {"Com10:", "COM10"}, {"COM256:", "COM256"},
    };
    for (const Case& c : cases) EXPECT_EQ(DevicePathFor(c.name), c.path) << c.name;
}

TEST(DevicePathFor, OtherNamesAreLeftAsGiven) {
    // Not port numbers, so not rewritten; the device namespace is added when
    // the port is opened.
    for (const char* name : {"CNCA0", "COMPORT", "COM-1", "\\\\.\\COM7"}) {
        EXPECT_EQ(DevicePathFor(name), name) << name;
    }
}
#else
TEST(DevicePathFor, ComNamesMapToTheSerialPorts) {
    const Case cases[] = {
        {"COM1:", "/dev/ttyS0"}, {"COM2:", "/dev/ttyS1"},  {"com3:", "/dev/ttyS2"},
        {"COM4", "/dev/ttyS3"},  {"COM10:", "/dev/ttyS9"}, {"COM256:", "/dev/ttyS255"},
    };
    for (const Case& c : cases) EXPECT_EQ(DevicePathFor(c.name), c.path) << c.name;
}

TEST(DevicePathFor, BareNamesAreDevicesUnderDevAndPathsAreFiles) {
    const Case cases[] = {
        {"/dev/pts/7", "/dev/pts/7"},
        {"/dev/serial/by-id/usb-x", "/dev/serial/by-id/usb-x"},
        // As the port list names them, and as a user types them.
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"ttyACM1", "/dev/ttyACM1"},
        // Not COM names: a bare device name like any other.
        {"COMPORT", "/dev/COMPORT"},
    };
    for (const Case& c : cases) EXPECT_EQ(DevicePathFor(c.name), c.path) << c.name;
    // A name with a slash is a path, taken from the working directory.
    const std::string here = std::filesystem::current_path().string();
    for (const char* name : {"./ttyUSB0", "serial/by-id/usb-x"}) {
        EXPECT_EQ(DevicePathFor(name), (std::filesystem::path(here) / name).string()) << name;
    }
}
#endif

// Names that can stand for no device are refused with the forms that are
// accepted; every other name is left to the system.
TEST(PortNameProblem, RefusesNamesOfNoDeviceAndNamesTheAcceptedForms) {
    for (const char* name : {"", "COM0:", "COM0", "com01:", "COM257:", "COM99999:", "COM:", "COMx:",
                             "COM1:x", "ttyUSB0:", "C:"}) {
        const std::optional<std::string> problem = PortNameProblem(name);
        ASSERT_TRUE(problem) << name;
        EXPECT_NE(problem->find("COM1: to COM256:"), std::string::npos) << *problem;
        EXPECT_NE(problem->find("a device path"), std::string::npos) << *problem;
        EXPECT_NE(problem->find("a device name"), std::string::npos) << *problem;
        if (*name != '\0') {
            EXPECT_NE(problem->find(std::string("\"") + name + "\""), std::string::npos);
        }
    }
    for (const char* name : {"COM1:", "com256", "COM7", "COMPORT", "ttyUSB0", "CNCA0",
                             "/dev/ttyUSB0", "/tmp/a:b", "\\\\.\\CNCA0"}) {
        EXPECT_EQ(PortNameProblem(name), std::nullopt) << name;
    }
}

TEST(PortDisplayName, ComNamesLoseTheirColonAndPathsKeepTheirFileName) {
    struct Shown {
        const char* name;
        const char* shown;
    };
    const Shown cases[] = {
        {"COM1:", "COM1"},
        {"com12:", "COM12"},
        {"COM7", "COM7"},
        {"/dev/ttyUSB0", "ttyUSB0"},
        {"/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0", "usb-FTDI_FT232R_A1-if00-port0"},
        {"/dev/pts/7/", "7"},
        {"ttyACM0", "ttyACM0"},
    };
    for (const Shown& c : cases) EXPECT_EQ(PortDisplayName(c.name), c.shown) << c.name;
}

// The port in use, chosen again under another name, must be known for the
// same device; nothing is opened.
TEST(SameDevice, OneDeviceByAnyOfItsNames) {
    struct Pair {
        const char* a;
        const char* b;
        bool same;
    };
    const Pair pairs[] = {
        {"COM1:", "com1", true},
        // Names that differ are told apart by the files behind them, which
        // are only looked at (stat), never opened; COM1's, /dev/ttyS0, is
        // often the machine's console, so the pair is of other numbers.
        {"COM8:", "COM9:", false},
        {"demo", "Demo", true},
        {"demo", "COM1:", false},
        {"", "", true},
        {"", "COM1:", false},
#ifdef _WIN32
        {"COM7:", "\\\\.\\com7", true},
        {"CNCA0", "cnca0", true},
        {"CNCA0", "CNCB0", false},
#else
        {"ttyUSB0", "/dev/ttyUSB0", true},
        // One path once the name is mapped: no file is looked at.
        {"COM1:", "/dev/ttyS0", true},
        {"ttyUSB0", "ttyUSB1", false},
#endif
    };
    for (const Pair& p : pairs) {
        EXPECT_EQ(lineio::SameDevice(p.a, p.b), p.same) << p.a << " " << p.b;
        EXPECT_EQ(lineio::SameDevice(p.b, p.a), p.same) << p.b << " " << p.a;
    }
#ifndef _WIN32
    // A by-id link and the device it leads to, while the device is there.
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    const std::filesystem::path device = scratch.path() / "ttyUSB0";
    const std::filesystem::path other = scratch.path() / "ttyUSB1";
    const std::filesystem::path byId = scratch.path() / "usb-FTDI_FT232R_A1-if00-port0";
    std::ofstream(device.string()) << "";
    std::ofstream(other.string()) << "";
    std::filesystem::create_symlink(device, byId);
    EXPECT_TRUE(lineio::SameDevice(byId.string(), device.string()));
    EXPECT_FALSE(lineio::SameDevice(byId.string(), other.string()));
#endif
}

#ifndef _WIN32
// Present means the device is there behind the name: a symlink counts only
// while its target exists, as a name under /dev/serial/by-id/ does.
//
// The device that goes away is a name in the test's own scratch folder that
// stands for the pseudo-terminal, as /dev/ttyUSB0 stands for an adapter: the
// pseudo-terminal's own number is no such name, since once it is closed the
// next pseudo-terminal opened anywhere on the machine (by a test running
// beside this one) takes the same /dev/pts/N at once.
TEST(PortPresent, FollowsTheNameToTheDevice) {
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    const std::filesystem::path device = scratch.path() / "ttyUSB0";
    const std::filesystem::path byId = scratch.path() / "usb-FTDI_FT232R_A1-if00-port0";
    EXPECT_FALSE(PortPresent(byId.string()));
    EXPECT_FALSE(PortPresent(""));
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ready());
    EXPECT_TRUE(PortPresent(pty.slavePath()));
    std::filesystem::create_symlink(pty.slavePath(), device);
    std::filesystem::create_symlink(device, byId);
    EXPECT_TRUE(PortPresent(device.string()));
    EXPECT_TRUE(PortPresent(byId.string()));

    // The device is gone; its by-id name dangles.
    std::filesystem::remove(device);
    EXPECT_FALSE(PortPresent(device.string()));
    EXPECT_FALSE(PortPresent(byId.string()));
}
#endif

}  // namespace
