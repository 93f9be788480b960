#include "settings/port_setting.h"

#include <QMetaType>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <atomic>
#include <cstdio>

namespace settings {

namespace {

// The organisation and the application name give the settings' place.
constexpr char kName[] = "ics307-tune";
constexpr char kPortKey[] = "port";

}  // namespace

std::string RememberedPort() {
    const QSettings settings(QString::fromLatin1(kName), QString::fromLatin1(kName));
    const QVariant value = settings.value(QString::fromLatin1(kPortKey));
    if (!value.isValid()) return "COM1:";
    // A value edited by hand may read back as a list ("port=a, b") or as
    // nothing at all; then the default is used, and the user is told which
    // setting was ignored and where it is kept, once.
    if (value.typeId() == QMetaType::QString && !value.toString().isEmpty()) {
        return value.toString().toLocal8Bit().toStdString();
    }
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) {
        std::fprintf(stderr,
                     "ics307-tune: the remembered port (the setting \"%s\" in %s) is not one "
                     "port name, so it is ignored and COM1: is used.\n",
                     kPortKey, settings.fileName().toLocal8Bit().constData());
    }
    return "COM1:";
}

void RememberPort(const std::string& portName) {
    QSettings settings(QString::fromLatin1(kName), QString::fromLatin1(kName));
    settings.setValue(QString::fromLatin1(kPortKey), QString::fromLocal8Bit(portName));
    settings.sync();
}

}  // namespace settings
