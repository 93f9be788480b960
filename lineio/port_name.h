#pragma once

#include <string>

namespace lineio {

// The name of the demo chip that lives in the program (see demo_chip.h).
inline constexpr char DEMO_PORT[] = "demo";

// Whether the name is the demo chip's: "demo", in any case.
bool IsDemoPort(const std::string& portName);

// The device that a port name stands for. "COMn:" (any case, colon optional)
// is the n-th serial port: /dev/ttyS<n-1> on Linux, COMn on Windows; "demo"
// is the demo chip. Any other name is a device path; a relative one is taken
// from the working directory.
std::string DevicePathFor(const std::string& portName);

// How the window's caption and menus name a port: "COMn" for a "COMn:" name,
// else the file name of the path ("ttyUSB0" for /dev/ttyUSB0,
// "usb-FTDI_x-if00-port0" for a name under /dev/serial/by-id/).
std::string PortDisplayName(const std::string& portName);

// Whether the device that the name stands for is there now: the path exists
// (a symlink only when its target does), or on Windows the system knows the
// COM port. Nothing is opened.
bool PortPresent(const std::string& portName);

}  // namespace lineio
