#pragma once

#include <string>
#include <vector>

#include "lineio/console_guard.h"

namespace lineio {

// One serial port that the system lists.
struct PortEntry {
    std::string name;            // "ttyUSB0", "COM3"
    std::string path;            // "/dev/ttyUSB0", "COM3"
    std::string description;     // its description, else its maker, else empty
    std::string unusableReason;  // empty, or why it cannot be used: a system console
};

// The serial ports there are now, sorted by name, each checked against the
// guard's consoles. Nothing is opened.
std::vector<PortEntry> AvailablePorts(const ConsoleGuard& guard);

}  // namespace lineio
