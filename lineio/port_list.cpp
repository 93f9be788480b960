#include "lineio/port_list.h"

#include <QSerialPortInfo>

namespace lineio {

std::vector<PortEntry> AvailablePorts(const ConsoleGuard& guard) {
    std::vector<PortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        PortEntry entry;
        entry.name = info.portName().toStdString();
        entry.path = info.systemLocation().toStdString();
        const QString description =
            info.description().isEmpty() ? info.manufacturer() : info.description();
        entry.description = description.toStdString();
        if (!guard.check(entry.path)) entry.unusableReason = "system console";
        ports.push_back(std::move(entry));
    }
    return ports;
}

}  // namespace lineio
