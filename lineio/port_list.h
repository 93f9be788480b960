#pragma once

#include <string>
#include <vector>

#include "lineio/console_guard.h"

namespace lineio {

// A serial port that the system offers, as a menu lists it.
struct PortEntry {
    std::string name;            // "ttyUSB0"
    std::string path;            // "/dev/ttyUSB0"
    std::string description;     // "FT232R USB UART", or the maker; may be empty
    std::string unusableReason;  // empty when the port may be chosen
};

// The serial ports that the system knows of now; the guard's consoles are
// listed as not usable, with the reason.
std::vector<PortEntry> AvailablePorts(const ConsoleGuard& guard);

}  // namespace lineio
