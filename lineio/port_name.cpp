#include "lineio/port_name.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace lineio {

namespace {

// The port number of a "COMn:" name, or 0 when the name is not one.
unsigned long ComNumber(const std::string& name) {
    if (name.size() < 4) return 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return 0;
    }
    std::string digits = name.substr(3);
    if (!digits.empty() && digits.back() == ':') digits.pop_back();
    // Up to four digits: no serial port is numbered higher, and the number
    // cannot overflow.
    if (digits.empty() || digits.size() > 4 || digits.front() == '0') return 0;
    for (char c : digits) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) return 0;
    }
    return std::stoul(digits);
}

}  // namespace

bool IsDemoPort(const std::string& portName) {
    if (portName.size() != sizeof DEMO_PORT - 1) return false;
    for (std::size_t i = 0; i < portName.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(portName[i])) != DEMO_PORT[i]) return false;
    }
    return true;
}

std::string DevicePathFor(const std::string& portName) {
    if (IsDemoPort(portName)) return DEMO_PORT;
    if (const unsigned long n = ComNumber(portName); n != 0) {
#ifdef _WIN32
        return "COM" + std::to_string(n);
#else
        return "/dev/ttyS" + std::to_string(n - 1);
#endif
    }
#ifdef _WIN32
    return portName;
#else
    // Qt reads a bare name as one under /dev; a path given here means the
    // file it names, so make it absolute first.
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(portName, error);
    return error || portName.empty() ? portName : absolute.string();
#endif
}

std::string PortDisplayName(const std::string& portName) {
    if (const unsigned long n = ComNumber(portName); n != 0) return "COM" + std::to_string(n);
    if (IsDemoPort(portName)) return DEMO_PORT;
    std::string name = portName;
    while (name.size() > 1 && (name.back() == '/' || name.back() == '\\')) name.pop_back();
    const std::size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool PortPresent(const std::string& portName) {
    if (portName.empty()) return false;
    if (IsDemoPort(portName)) return true;
#ifdef _WIN32
    // The system's own list of DOS device names holds every COM port that is
    // there; asking it opens nothing.
    std::string device = DevicePathFor(portName);
    if (device.rfind("\\\\.\\", 0) == 0) device = device.substr(4);
    char target[512];
    return ::QueryDosDeviceA(device.c_str(), target, sizeof target) != 0;
#else
    struct stat device {};
    return ::stat(DevicePathFor(portName).c_str(), &device) == 0;
#endif
}

}  // namespace lineio
