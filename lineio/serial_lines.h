#pragma once

#include <memory>
#include <string>

#include "lineio/console_guard.h"
#include "lineio/line_control.h"

class QSerialPort;

namespace lineio {

// The tool's three lines on a real serial port, through Qt Serial Port. On
// means asserted: RTS and DTR raised, and TXD held in the break (spacing)
// state, since the port sends no characters that could drive it otherwise.
//
// Once open, the port is held until the process ends, and the lines stay as
// the last load left them when it does: the kernel is told not to drop DTR
// and RTS on the last close, and the port is never closed by this class.
class SerialLines : public LineControl {
public:
    // Refuses the system's active consoles.
    SerialLines();
    // Takes the list of active consoles from the given source instead.
    explicit SerialLines(ConsoleGuard::NameSource consoleNames);
    ~SerialLines() override;

    SerialLines(const SerialLines&) = delete;
    SerialLines& operator=(const SerialLines&) = delete;

    // "COMn:" or a device path; see DevicePathFor.
    LineResult OPENCOM(const std::string& portName) override;
    bool isOpen() const override;
    void CLOSECOM() override;
    void TIMEINIT() override;
    void DELAY(double milliseconds) override;
    LineResult RTS(int state) override;
    LineResult TXD(int state) override;
    LineResult DTR(int state) override;

    // The device that is open, or that OPENCOM last tried; empty before.
    const std::string& devicePath() const { return devicePath_; }

private:
    enum class Line { Rts, Txd, Dtr };

    LineResult open(const std::string& path);
    LineResult change(Line line, int state);

    ConsoleGuard guard_;
    std::unique_ptr<QSerialPort> port_;
    std::string devicePath_;
};

}  // namespace lineio
