#pragma once

#include <cstdint>
#include <optional>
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
    // What tells two adapters of one make apart: the serial number the
    // adapter reports, its USB vendor and product numbers, and the name under
    // /dev/serial/by-id/ that stays with it across replugs. Empty or none
    // where the system knows none (a built-in port has none of them). Each
    // has its initialiser, so that an entry may be written with the first
    // four alone.
    std::string serialNumber{};
    std::optional<std::uint16_t> vendorId{};
    std::optional<std::uint16_t> productId{};
    std::string byIdPath{};
};

// The folder whose symlinks give adapters their stable names on Linux.
inline constexpr char kSerialByIdFolder[] = "/dev/serial/by-id";

// The serial ports there are now, sorted by name, each checked against the
// guard's consoles and given its name under /dev/serial/by-id/ where it has
// one. Nothing is opened.
std::vector<PortEntry> AvailablePorts(const ConsoleGuard& guard);

// The same from ports found elsewhere (the system's enumeration, or a test's
// own): sorted, consoles marked, and each given the first symlink in
// `byIdFolder` (sorted by name) that leads to its device.
std::vector<PortEntry> ListPorts(std::vector<PortEntry> found, const ConsoleGuard& guard,
                                 const std::string& byIdFolder);

// How an entry is shown, in the window's Port menu and by --list-ports:
// "ttyUSB0 — FT232R USB UART, serial A1B2C3, USB 0403:6001,
// /dev/serial/by-id/usb-FTDI_…-if00-port0", with what is unknown left out,
// and " — not usable: system console" at the end of a port that cannot be
// used. The USB numbers are in hex, as lsusb shows them.
std::string PortEntryText(const PortEntry& entry);

// "0403", as lsusb writes a USB vendor or product number.
std::string UsbIdText(std::uint16_t id);

// The path a user should choose for the entry: its /dev/serial/by-id/ name
// where it has one, which survives a replug, else its device path.
std::string ChosenPath(const PortEntry& entry);

}  // namespace lineio
