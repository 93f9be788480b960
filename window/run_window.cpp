#include "window/run_window.h"

#include <QApplication>

#include "lineio/serial_lines.h"
#include "window/form1.h"

namespace window {

namespace {

// The window asks for "COM1:"; this line opens the port the user named in
// its place and passes everything else through.
class NamedPortLines : public lineio::LineControl {
public:
    NamedPortLines(lineio::LineControl& lines, std::string portName)
        : lines_(lines), portName_(std::move(portName)) {}

    lineio::LineResult OPENCOM(const std::string&) override { return lines_.OPENCOM(portName_); }
    bool isOpen() const override { return lines_.isOpen(); }
    void CLOSECOM() override { lines_.CLOSECOM(); }
    void TIMEINIT() override { lines_.TIMEINIT(); }
    void DELAY(double milliseconds) override { lines_.DELAY(milliseconds); }
    lineio::LineResult RTS(int state) override { return lines_.RTS(state); }
    lineio::LineResult TXD(int state) override { return lines_.TXD(state); }
    lineio::LineResult DTR(int state) override { return lines_.DTR(state); }

private:
    lineio::LineControl& lines_;
    std::string portName_;
};

}  // namespace

int RunWindow(QApplication& app, const std::optional<std::string>& portOption) {
    // Declared before the window, which holds on to them for its whole life.
    // The port is never closed here: the lines stay as the last load left them.
    lineio::SerialLines serial;
    NamedPortLines lines(serial, portOption.value_or("COM1:"));
    Form1 form(lines);
    form.show();
    return app.exec();
}

}  // namespace window
