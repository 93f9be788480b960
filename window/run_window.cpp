#include "window/run_window.h"

#include <QApplication>
#include <QSettings>

#include "lineio/serial_lines.h"
#include "window/form1.h"

namespace window {

int RunWindow(QApplication& app, const std::optional<std::string>& portOption) {
    // Kept where the platform keeps such things: ~/.config/ics307-tune/ on
    // Linux, the registry on Windows.
    QSettings settings(QStringLiteral("ics307-tune"), QStringLiteral("ics307-tune"));
    const std::string portName =
        portOption ? *portOption
                   : settings.value(QStringLiteral("port"), QStringLiteral("COM1:"))
                         .toString()
                         .toLocal8Bit()
                         .toStdString();

    // Declared before the window, which loads through it until it closes.
    lineio::SerialLines lines;
    Form1 form(lines, portName);
    QObject::connect(&form, &Form1::portChosen, &form, [&settings](const QString& chosen) {
        settings.setValue(QStringLiteral("port"), chosen);
        settings.sync();
    });
    form.show();
    return app.exec();
}

}  // namespace window
