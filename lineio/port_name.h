#pragma once

#include <string>

namespace lineio {

// The device that a port name stands for. "COMn:" (any case, colon optional)
// is the n-th serial port: /dev/ttyS<n-1> on Linux, COMn on Windows. Any other
// name is a device path; a relative one is taken from the working directory.
std::string DevicePathFor(const std::string& portName);

}  // namespace lineio
