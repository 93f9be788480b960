#pragma once

#include <memory>
#include <string>

#include "lineio/line_control.h"

// One open serial device, behind the platform's own handle: a file descriptor
// on Unix (serial_device_posix.cpp), a HANDLE on Windows
// (serial_device_windows.cpp). SerialLines holds at most one.

namespace lineio {

enum class Line { Rts, Txd, Dtr };

class SerialDevice {
public:
    // Opens the device at `path` for the lines alone: exclusively, without
    // becoming its controlling terminal, with the system told to leave the
    // lines alone when it is closed, and nothing else in its settings
    // changed. `shown` is how messages name it. On failure, `result` says why
    // and nothing is returned.
    static std::unique_ptr<SerialDevice> Open(const std::string& path, const std::string& shown,
                                              LineResult& result);

    // Closes the device, leaving its lines as they are.
    virtual ~SerialDevice() = default;

    // Asserts or releases one line with one system call, made again when a
    // signal cuts it short, so that the line changes exactly once. A failure
    // because the device is gone (unplugged) is a LineResult::DeviceGone.
    virtual LineResult set(Line line, bool on) = 0;
};

}  // namespace lineio
