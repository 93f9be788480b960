#pragma once

#include <optional>
#include <string>

namespace lineio {

// The name of the demo chip that lives in the program (see demo_chip.h).
inline constexpr char DEMO_PORT[] = "demo";

// Whether the name is the demo chip's: "demo", in any case.
bool IsDemoPort(const std::string& portName);

// The forms a port name may take, as a message that refuses a name lists
// them: "COM1: to COM256:, a device path such as /dev/ttyUSB0, or a device
// name such as ttyUSB0" (the last two as the platform writes them).
std::string AcceptedPortNames();

// Why a port name can stand for no device, or nothing when it can: an empty
// name; a COM name whose number is outside 1..256 or written with a leading
// zero ("COM0:", "COM257", "COM01:"); a name with a colon that is no COM
// name ("COM:", "ttyUSB0:"; on Windows "C:" would be a drive); "." or "..".
// The reason names the accepted forms.
std::optional<std::string> PortNameProblem(const std::string& portName);

// The device that a port name stands for. "COMn:" (any case, colon optional)
// is the n-th serial port: /dev/ttyS<n-1> on Linux, COMn on Windows; "demo"
// is the demo chip. On Linux
// a name without a slash is a device under /dev ("ttyUSB0" is /dev/ttyUSB0,
// as the port list names it), and a relative path is taken from the working
// directory. On Windows any other name is left as given. Meant for names
// that PortNameProblem accepts.
std::string DevicePathFor(const std::string& portName);

// How the window's caption and menus name a port: "COMn" for a "COMn:" name,
// else the file name of the path ("ttyUSB0" for /dev/ttyUSB0,
// "usb-FTDI_x-if00-port0" for a name under /dev/serial/by-id/).
std::string PortDisplayName(const std::string& portName);

// Whether two port names stand for one device: one name in two forms
// ("COM1:" and "com1", "ttyUSB0" and "/dev/ttyUSB0", "demo" and "Demo"), or
// two paths that lead to the same device file, as a /dev/serial/by-id/ name
// and the device it links to do while the device is there. Nothing is opened.
bool SameDevice(const std::string& a, const std::string& b);

// Whether the device that the name stands for is there now: the path exists
// (a symlink only when its target does), or on Windows the system knows the
// COM port. Nothing is opened.
bool PortPresent(const std::string& portName);

}  // namespace lineio
