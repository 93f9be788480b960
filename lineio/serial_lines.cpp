#include "lineio/serial_lines.h"

#include <optional>
#include <utility>

#include "lineio/demo_chip.h"
#include "lineio/port_name.h"
#include "lineio/precise_delay.h"
#include "lineio/serial_device.h"

namespace lineio {

namespace {

// A line change: the state checked and the port open, then one system call.
// A device that is gone is released, so that the next OPENCOM opens it anew.
LineResult Change(std::unique_ptr<SerialDevice>& device, Line line, const char* name, int state) {
    if (state != LINE_OFF && state != LINE_ON) {
        return LineResult::Failure(std::string("Could not set ") + name + ": " +
                                   std::to_string(state) +
                                   " is not a line state (0 is off, 1 is on).");
    }
    if (!device) {
        return LineResult::Failure(std::string("Could not turn ") + name +
                                   (state == LINE_ON ? " on" : " off") +
                                   ": the serial port is not open.");
    }
    LineResult result = device->set(line, state == LINE_ON);
    if (result.deviceGone()) device.reset();
    return result;
}

}  // namespace

SerialLines::SerialLines() : SerialLines(&ConsoleGuard::SystemConsoleNames) {}

SerialLines::SerialLines(ConsoleGuard::NameSource consoleNames) : guard_(std::move(consoleNames)) {}

SerialLines::~SerialLines() = default;

bool SerialLines::isOpen() const { return device_ != nullptr; }

void SerialLines::CLOSECOM() { device_.reset(); }

void SerialLines::TIMEINIT() { PrepareTimeBase(); }

void SerialLines::DELAY(double milliseconds) { PreciseDelay(milliseconds); }

LineResult SerialLines::RTS(int state) { return Change(device_, Line::Rts, "RTS", state); }
LineResult SerialLines::TXD(int state) { return Change(device_, Line::Txd, "TXD", state); }
LineResult SerialLines::DTR(int state) { return Change(device_, Line::Dtr, "DTR", state); }

LineResult SerialLines::OPENCOM(const std::string& portName) {
    if (const std::optional<std::string> problem = PortNameProblem(portName)) {
        // As with any other port that fails to open, the one held before is
        // let go: a load after this must not reach the chip on the old one.
        device_.reset();
        devicePath_.clear();
        return LineResult::Failure("Could not open a serial port: " + *problem);
    }
    const std::string path = DevicePathFor(portName);
    if (device_ && path == devicePath_) return LineResult::Success();
    // Another port: the one held is let go first, its lines as they are, so
    // that switching back later finds it free.
    device_.reset();
    devicePath_ = path;
    if (IsDemoPort(portName)) {
        device_ = OpenDemoDevice();
        return LineResult::Success();
    }
    if (LineResult refused = guard_.check(path); !refused) return refused;
    LineResult result = LineResult::Success();
    device_ = SerialDevice::Open(path, path, result);
    return result;
}

}  // namespace lineio
