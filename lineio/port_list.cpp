/*
 * Builds the serial-port list shown to the user. AvailablePorts copies Qt's enumeration into
 * PortEntry values and passes them to ListPorts, which also takes a test's own entries. ListPorts
 * gives each entry its stable by-id symlink, marks ports the guard refuses, and sorts them by
 * name. PortEntryText and ChosenPath then turn an entry into its shown text and the path to open;
 * nothing here opens a port.
 */
#include "lineio/port_list.h"

#include <QSerialPortInfo>
#include <QString>
#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

namespace lineio {

namespace {

std::string ToStd(const QString& text) { return text.toLocal8Bit().toStdString(); }

// The device each symlink of the folder leads to, mapped to the first
// symlink (by name) that leads there. A missing folder is no by-id name.
std::map<std::filesystem::path, std::string> ByIdNames(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<fs::path> links;
    std::error_code error;
    // The error code ends the walk at the first failure, so a missing or unreadable folder gives
    // no names instead of throwing.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_symlink(error)) links.push_back(it->path());
    }
    // Sorting before the map is filled matters because emplace keeps the first key: when "a-port0"
    // and "b-port0" both lead to ttyUSB0, "a-port0" wins.
    std::sort(links.begin(), links.end());
    std::map<fs::path, std::string> names;
    for (const fs::path& link : links) {
        // A dangling link sets the error and is skipped.
        const fs::path device = fs::canonical(link, error);
        if (!error) names.emplace(device, link.string());
    }
    return names;
}

}  // namespace

std::vector<PortEntry> ListPorts(std::vector<PortEntry> found, const ConsoleGuard& guard,
                                 const std::string& byIdFolder) {
    const std::map<std::filesystem::path, std::string> byId = ByIdNames(byIdFolder);
    for (PortEntry& entry : found) {
        std::error_code error;
        // Comparing canonical paths lets "/dev/ttyUSB0" match a link written as "../../ttyUSB0";
        // an entry whose path cannot be resolved gets no by-id name.
        const std::filesystem::path device = std::filesystem::canonical(entry.path, error);
        if (const auto it = byId.find(device); !error && it != byId.end()) {
            entry.byIdPath = it->second;
        }
        // The guard refuses consoles alone; the list says so in short.
        if (!guard.check(entry.path)) entry.unusableReason = "system console";
    }
    std::sort(found.begin(), found.end(),
              [](const PortEntry& a, const PortEntry& b) { return a.name < b.name; });
    return found;
}

std::vector<PortEntry> AvailablePorts(const ConsoleGuard& guard) {
    std::vector<PortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        PortEntry entry;
        entry.name = ToStd(info.portName());
        entry.path = ToStd(info.systemLocation());
        entry.description = ToStd(info.description());
        // An empty description falls back to the maker's name.
        if (entry.description.empty()) entry.description = ToStd(info.manufacturer());
        entry.serialNumber = ToStd(info.serialNumber());
        if (info.hasVendorIdentifier()) entry.vendorId = info.vendorIdentifier();
        if (info.hasProductIdentifier()) entry.productId = info.productIdentifier();
        ports.push_back(std::move(entry));
    }
    return ListPorts(std::move(ports), guard, kSerialByIdFolder);
}

std::string UsbIdText(std::uint16_t id) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(4, '0');
    // Fills from the last digit, shifting four bits each step, so 0x403 gives "0403" with its
    // leading zero.
    for (int i = 3; i >= 0; --i, id = static_cast<std::uint16_t>(id >> 4)) text[i] = kHex[id & 0xf];
    return text;
}

std::string PortEntryText(const PortEntry& entry) {
    std::vector<std::string> facts;
    if (!entry.description.empty()) facts.push_back(entry.description);
    if (!entry.serialNumber.empty()) facts.push_back("serial " + entry.serialNumber);
    if (entry.vendorId || entry.productId) {
        // Either number alone is shown, with the unknown half as "?", e.g. "USB 0403:?".
        facts.push_back("USB " + (entry.vendorId ? UsbIdText(*entry.vendorId) : "?") + ":" +
                        (entry.productId ? UsbIdText(*entry.productId) : "?"));
    }
    if (!entry.byIdPath.empty()) facts.push_back(entry.byIdPath);

    std::string text = entry.name;
    // The first fact follows an em dash, and the rest follow commas.
    for (std::size_t i = 0; i < facts.size(); ++i) text += (i == 0 ? " \u2014 " : ", ") + facts[i];
    if (!entry.unusableReason.empty()) text += " \u2014 not usable: " + entry.unusableReason;
    return text;
}

std::string ChosenPath(const PortEntry& entry) {
    return entry.byIdPath.empty() ? entry.path : entry.byIdPath;
}

}  // namespace lineio
