#include "lineio/port_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using lineio::DevicePathFor;

// Only names are mapped here; nothing is opened or even looked up.
TEST(DevicePathFor, ComNamesMapToTheSerialPorts) {
    struct Case {
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {"COM1:", "/dev/ttyS0"}, {"COM2:", "/dev/ttyS1"},  {"com3:", "/dev/ttyS2"},
        {"COM4", "/dev/ttyS3"},  {"COM10:", "/dev/ttyS9"}, {"COM256:", "/dev/ttyS255"},
    };
    for (const Case& c : cases) EXPECT_EQ(DevicePathFor(c.name), c.path) << c.name;
}

TEST(DevicePathFor, OtherNamesAreDevicePaths) {
    EXPECT_EQ(DevicePathFor("/dev/pts/7"), "/dev/pts/7");
    EXPECT_EQ(DevicePathFor("/dev/serial/by-id/usb-x"), "/dev/serial/by-id/usb-x");
    // Not port numbers: no COM0, no leading zero, no sign, nothing after the
    // colon. They stay paths, taken from the working directory.
    const std::string here = std::filesystem::current_path().string();
    for (const char* name : {"COM0:", "COM01:", "COM-1:", "COM1:x", "COM:", "COMx:", "ttyUSB0"}) {
        EXPECT_EQ(DevicePathFor(name), here + "/" + name) << name;
    }
}

}  // namespace
