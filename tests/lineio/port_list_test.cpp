#include "lineio/port_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/lineio/scratch_dir.h"

namespace {

using lineio::AvailablePorts;
using lineio::ChosenPath;
using lineio::ConsoleGuard;
using lineio::ListPorts;
using lineio::PortEntry;
using lineio::PortEntryText;

ConsoleGuard NoConsoles() {
    return ConsoleGuard([] { return std::vector<std::string>{}; });
}

// Which ports a machine has is its own business; what holds on any machine
// is that the list is sorted, names its devices, and marks consoles. The list
// is only read: nothing is opened.
TEST(AvailablePorts, SortedAndConsolesMarked) {
    const std::vector<PortEntry> ports = AvailablePorts(NoConsoles());
    if (ports.empty()) GTEST_SKIP() << "this machine lists no serial ports";
    EXPECT_TRUE(
        std::is_sorted(ports.begin(), ports.end(),
                       [](const PortEntry& a, const PortEntry& b) { return a.name < b.name; }));
    for (const PortEntry& port : ports) {
        EXPECT_FALSE(port.name.empty());
        EXPECT_NE(port.path.find(port.name), std::string::npos) << port.path;
        EXPECT_TRUE(port.unusableReason.empty()) << port.name << ": " << port.unusableReason;
    }

    // The first port made a console: that one alone is marked, with why.
    const std::string console = ports.front().path.substr(ports.front().path.rfind('/') + 1);
    const std::vector<PortEntry> guarded =
        AvailablePorts(ConsoleGuard([console] { return std::vector<std::string>{console}; }));
    ASSERT_EQ(guarded.size(), ports.size());
    EXPECT_NE(guarded.front().unusableReason.find("console"), std::string::npos)
        << guarded.front().unusableReason;
    for (std::size_t i = 1; i < guarded.size(); ++i) {
        EXPECT_TRUE(guarded[i].unusableReason.empty()) << guarded[i].name;
    }
}

// Two adapters of one make and model, as the system reports them: they
// differ only by serial number, and each has a stable name under a by-id
// folder. The folder here is a scratch one whose symlinks lead to files that
// stand in for the devices; nothing is opened.
TEST(ListPorts, TwinAdaptersAreToldApartBySerialAndByIdName) {
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    namespace fs = std::filesystem;
    const fs::path dev = scratch.path() / "dev";
    const fs::path byId = scratch.path() / "by-id";
    fs::create_directories(dev);
    fs::create_directories(byId);
    for (const char* device : {"ttyUSB0", "ttyUSB1", "ttyS1"}) std::ofstream(dev / device) << "";
    // Listed out of order, so the pick of the first by name is seen; a
    // symlink to a device that is gone, and a plain file, are no names.
    fs::create_symlink("../dev/ttyUSB1", byId / "usb-FTDI_FT232R_USB_UART_B2-if00-port0");
    fs::create_symlink(dev / "ttyUSB0", byId / "usb-FTDI_FT232R_USB_UART_A1-if00-port0");
    fs::create_symlink(dev / "ttyUSB0", byId / "usb-FTDI_FT232R_USB_UART_A1-if00-port1");
    fs::create_symlink(dev / "ttyUSB7", byId / "usb-gone-if00-port0");
    std::ofstream(byId / "not-a-link") << "";

    const auto adapter = [&](const char* name, const char* serial) {
        PortEntry entry;
        entry.name = name;
        entry.path = (dev / name).string();
        entry.description = "FT232R USB UART";
        entry.serialNumber = serial;
        entry.vendorId = 0x0403;
        entry.productId = 0x6001;
        return entry;
    };
    PortEntry builtIn;
    builtIn.name = "ttyS1";
    builtIn.path = (dev / "ttyS1").string();
    const std::vector<PortEntry> ports = ListPorts(
        {adapter("ttyUSB1", "B2"), builtIn, adapter("ttyUSB0", "A1")}, NoConsoles(), byId.string());

    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].name, "ttyS1");
    EXPECT_EQ(ports[0].byIdPath, "");
    EXPECT_EQ(ChosenPath(ports[0]), builtIn.path);
    EXPECT_EQ(PortEntryText(ports[0]), "ttyS1");

    const std::string first = (byId / "usb-FTDI_FT232R_USB_UART_A1-if00-port0").string();
    const std::string second = (byId / "usb-FTDI_FT232R_USB_UART_B2-if00-port0").string();
    EXPECT_EQ(ports[1].byIdPath, first);
    EXPECT_EQ(ports[2].byIdPath, second);
    EXPECT_EQ(ChosenPath(ports[1]), first);
    EXPECT_EQ(ChosenPath(ports[2]), second);
    EXPECT_EQ(PortEntryText(ports[1]),
              "ttyUSB0 \u2014 FT232R USB UART, serial A1, USB 0403:6001, " + first);
    EXPECT_EQ(PortEntryText(ports[2]),
              "ttyUSB1 \u2014 FT232R USB UART, serial B2, USB 0403:6001, " + second);

    // With no by-id folder at all, the serial numbers alone tell them apart.
    const std::vector<PortEntry> bare =
        ListPorts({adapter("ttyUSB0", "A1"), adapter("ttyUSB1", "B2")}, NoConsoles(),
                  (scratch.path() / "none").string());
    ASSERT_EQ(bare.size(), 2u);
    EXPECT_EQ(PortEntryText(bare[0]), "ttyUSB0 \u2014 FT232R USB UART, serial A1, USB 0403:6001");
    EXPECT_EQ(PortEntryText(bare[1]), "ttyUSB1 \u2014 FT232R USB UART, serial B2, USB 0403:6001");
}

TEST(PortEntryText, AConsoleSaysWhyItCannotBeUsed) {
    PortEntry console;
    console.name = "ttyS0";
    console.path = "/dev/ttyS0";
    console.unusableReason = "system console";
    EXPECT_EQ(PortEntryText(console), "ttyS0 \u2014 not usable: system console");
    console.description = "16550A";
    EXPECT_EQ(PortEntryText(console), "ttyS0 \u2014 16550A \u2014 not usable: system console");
}

}  // namespace
