#pragma once

#include <memory>
#include <string>

#include "lineio/console_guard.h"
#include "lineio/line_control.h"

namespace lineio {

class SerialDevice;

// The tool's three lines on a real serial port, through the system's own
// serial calls: one call per line change and none that reads the lines. On
// means asserted: RTS and DTR raised, and TXD held in the break (spacing)
// state, since the port sends no characters that could drive it otherwise.
//
// The port is taken exclusively, and the system is told to leave DTR and RTS
// alone when it is closed, so that releasing it (on a switch of port, or at
// exit) leaves the lines as the last load put them.
class SerialLines : public LineControl {
public:
    // Refuses the system's active consoles.
    SerialLines();
    // Takes the list of active consoles from the given source instead.
    explicit SerialLines(ConsoleGuard::NameSource consoleNames);
    ~SerialLines() override;

    SerialLines(const SerialLines&) = delete;
    SerialLines& operator=(const SerialLines&) = delete;

    // "COMn:", a device path or a device name; see DevicePathFor. A name
    // that PortNameProblem refuses is not opened.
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
    ConsoleGuard guard_;
    std::unique_ptr<SerialDevice> device_;
    std::string devicePath_;
};

}  // namespace lineio
