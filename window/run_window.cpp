#include "window/run_window.h"

#include <QApplication>

#include "lineio/serial_lines.h"
#include "window/form1.h"

namespace window {

int RunWindow(QApplication& app, const std::optional<std::string>& portOption) {
    // Declared before the window, which holds on to it for its whole life.
    // The port is never closed here: the lines stay as the last load left them.
    lineio::SerialLines lines;
    Form1 form(lines, portOption.value_or("COM1:"));
    form.show();
    return app.exec();
}

}  // namespace window
