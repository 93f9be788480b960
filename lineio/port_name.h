#pragma once

#include <string>

namespace lineio {

// The device that a port name stands for. "COMn:" (any case, colon optional)
// is the n-th serial port: /dev/ttyS<n-1> on Linux, COMn on Windows. Any other
// name is a device path; a relative one is taken from the working directory.
std::string DevicePathFor(const std::string& portName);

// The short name a window shows for the port: "COMn" for "COMn:", else the
// file name of the path, e.g. "ttyUSB0" for "/dev/ttyUSB0".
std::string PortDisplayName(const std::string& portName);

// Whether the device that the name stands for is there now, e.g. a USB
// adapter that has been plugged back in. A symlink counts when its target is.
bool PortPresent(const std::string& portName);

}  // namespace lineio
