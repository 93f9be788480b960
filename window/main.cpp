#include <QApplication>

#include "lineio/serial_lines.h"
#include "window/form1.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Declared before the window, which holds on to it for its whole life.
    // The port is never closed here: the lines stay as the last load left them.
    lineio::SerialLines lines;
    window::Form1 form(lines);
    form.show();
    return app.exec();
}
