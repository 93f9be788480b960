#include "lineio/port_list.h"

#include <QSerialPortInfo>
#include <QString>
#include <algorithm>

namespace lineio {

namespace {

std::string ToStd(const QString& text) { return text.toLocal8Bit().toStdString(); }

}  // namespace

std::vector<PortEntry> AvailablePorts(const ConsoleGuard& guard) {
    std::vector<PortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        PortEntry entry;
        entry.name = ToStd(info.portName());
        entry.path = ToStd(info.systemLocation());
        entry.description = ToStd(info.description());
        if (entry.description.empty()) entry.description = ToStd(info.manufacturer());
        // The guard refuses consoles alone; the list says so in short.
        if (!guard.check(entry.path)) entry.unusableReason = "system console";
        ports.push_back(std::move(entry));
    }
    std::sort(ports.begin(), ports.end(),
              [](const PortEntry& a, const PortEntry& b) { return a.name < b.name; });
    return ports;
}

}  // namespace lineio
