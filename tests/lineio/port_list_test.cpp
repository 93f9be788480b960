#include "lineio/port_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using lineio::AvailablePorts;
using lineio::ConsoleGuard;
using lineio::PortEntry;

// Which ports a machine has is its own business; what holds on any machine
// is that the list is sorted, names its devices, and marks consoles. The list
// is only read: nothing is opened.
TEST(AvailablePorts, SortedAndConsolesMarked) {
    const std::vector<PortEntry> ports =
        AvailablePorts(ConsoleGuard([] { return std::vector<std::string>{}; }));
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

}  // namespace
