#include "settings/port_setting.h"

#include <QSettings>
#include <QString>

namespace settings {

namespace {

// The organisation and the application name give the settings' place.
constexpr char kName[] = "ics307-tune";
constexpr char kPortKey[] = "port";

}  // namespace

std::string RememberedPort() {
    const QSettings settings(QString::fromLatin1(kName), QString::fromLatin1(kName));
    const QString port = settings.value(QString::fromLatin1(kPortKey)).toString();
    return port.isEmpty() ? std::string("COM1:") : port.toLocal8Bit().toStdString();
}

void RememberPort(const std::string& portName) {
    QSettings settings(QString::fromLatin1(kName), QString::fromLatin1(kName));
    settings.setValue(QString::fromLatin1(kPortKey), QString::fromLocal8Bit(portName));
    settings.sync();
}

}  // namespace settings
