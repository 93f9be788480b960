#include "window/run_window.h"

#include <QApplication>

#include "lineio/serial_lines.h"
#include "settings/port_setting.h"
#include "window/form1.h"

namespace window {

int RunWindow(QApplication& app, const std::optional<std::string>& portOption) {
    // A port named for this run is not remembered; one chosen in the menu is.
    const std::string portName = portOption ? *portOption : settings::RememberedPort();

    // Declared before the window, which loads through it until it closes.
    lineio::SerialLines lines;
    Form1 form(lines, portName);
    QObject::connect(&form, &Form1::portChosen, &form, [](const QString& chosen) {
        settings::RememberPort(chosen.toLocal8Bit().toStdString());
    });
    form.show();
    return app.exec();
}

}  // namespace window
