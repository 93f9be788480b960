#pragma once

#include <string>
#include <vector>

#include "lineio/console_guard.h"

// The serial ports the machine has, for the user to choose from.

namespace lineio {

struct PortEntry {
    std::string name;            // what to pass as the port: "ttyUSB0"
    std::string path;            // the device: "/dev/ttyUSB0"
    std::string description;     // what the system says it is; may be empty
    std::string unusableReason;  // empty when the tool may use the port
};

// Every serial port found, by name. A port that the guard refuses is listed
// with the reason, so the user sees why it cannot be chosen. No port is
// opened to find them.
std::vector<PortEntry> AvailablePorts(const ConsoleGuard& guard);

// The short name a device path is shown by: "/dev/ttyUSB0" gives "ttyUSB0".
std::string PortDisplayName(const std::string& path);

}  // namespace lineio
