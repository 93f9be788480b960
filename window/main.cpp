/*
 * Starts the Qt application, reads an optional --port NAME from the command line and hands it to
 * the window, which opens the port and runs until it closes.
 */
#include <QApplication>
#include <QCommandLineParser>
#include <optional>
#include <string>

#include "window/run_window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("The serial port: COMn: or a device path. Without it, the port last "
                       "chosen in the Port menu, else COM1:."),
        QStringLiteral("NAME"));
    parser.addOption(port);
    parser.process(app);
    std::optional<std::string> portOption;
    // An empty optional, not an empty string, marks that no port was named.
    if (parser.isSet(port)) portOption = parser.value(port).toLocal8Bit().toStdString();
    return window::RunWindow(app, portOption);
}
