#include "lineio/port_list.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace lineio {

namespace {

namespace fs = std::filesystem;

std::string FirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The product name that a USB adapter reports, found a level or two above
// the tty's device; else the name of the driver.
std::string Describe(const fs::path& device) {
    std::error_code error;
    for (const fs::path& up : {device / "..", device / ".." / ".."}) {
        if (fs::exists(up / "product", error)) return FirstLine(up / "product");
    }
    const fs::path driver = fs::read_symlink(device / "driver", error);
    return error ? std::string() : driver.filename().string();
}

}  // namespace

// Qt's port enumeration opens every 8250-type port to ask whether a UART is
// behind it, the system console among them. The kernel's device tree tells
// the same without opening anything: such a port with no UART has type 0.
std::vector<PortEntry> AvailablePorts(const ConsoleGuard& guard) {
    std::vector<PortEntry> ports;
    std::error_code error;
    for (const fs::directory_entry& tty : fs::directory_iterator("/sys/class/tty", error)) {
        const fs::path device = tty.path() / "device";
        if (!fs::exists(device, error)) continue;
        const std::string name = tty.path().filename().string();
        if (fs::exists(tty.path() / "type", error) && FirstLine(tty.path() / "type") == "0") {
            continue;
        }
        PortEntry entry{name, "/dev/" + name, Describe(device), {}};
        if (const LineResult allowed = guard.check(entry.path); !allowed) {
            entry.unusableReason = "system console";
        }
        ports.push_back(std::move(entry));
    }
    std::sort(ports.begin(), ports.end(),
              [](const PortEntry& a, const PortEntry& b) { return a.name < b.name; });
    return ports;
}

std::string PortDisplayName(const std::string& path) { return fs::path(path).filename().string(); }

}  // namespace lineio
