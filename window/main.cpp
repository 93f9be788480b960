#include <QApplication>
#include <QCommandLineParser>

#include "lineio/serial_lines.h"
#include "window/form1.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("The serial port: COMn: or a device path."),
                                  QStringLiteral("NAME"), QStringLiteral("COM1:"));
    parser.addOption(port);
    parser.process(app);
    // Declared before the window, which holds on to it for its whole life.
    lineio::SerialLines lines;
    window::Form1 form(lines, parser.value(port).toLocal8Bit().toStdString());
    form.show();
    return app.exec();
}
