#include "lineio/port_name.h"

#include <cctype>
#include <filesystem>
#include <iterator>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace lineio {

namespace {

constexpr unsigned long kHighestComPort = 256;

// What a name says as a COM name: not one at all ("ttyUSB0", "COMx:"), or
// "COM" and digits, with their number, 0 when no port has it ("COM0:",
// "COM01", "COM257:").
struct ComName {
    bool isCom = false;
    unsigned long number = 0;
};

ComName ReadComName(const std::string& name) {
    if (name.size() < 4) return {};
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return {};
    }
    std::string digits = name.substr(3);
    if (!digits.empty() && digits.back() == ':') digits.pop_back();
    if (digits.empty()) return {};
    for (char c : digits) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) return {};
    }
    // Four digits at most before converting, so the number cannot overflow.
    if (digits.front() == '0' || digits.size() > 4) return {true, 0};
    const unsigned long number = std::stoul(digits);
    return {true, number <= kHighestComPort ? number : 0};
}

bool HasPathSeparator(const std::string& name) {
#ifdef _WIN32
    return name.find_first_of("\\/") != std::string::npos;
#else
    return name.find('/') != std::string::npos;
#endif
}

// The forms a message lists, in order; the last one follows an "or".
const char* const kAcceptedForms[] = {
    "COM1: to COM256:",
#ifdef _WIN32
    "a device name such as CNCA0",
    "a device path such as \\\\.\\CNCA0",
#else
    "a device path such as /dev/ttyUSB0",
    "a device name such as ttyUSB0",
#endif
};

}  // namespace

bool IsDemoPort(const std::string& portName) {
    if (portName.size() != sizeof DEMO_PORT - 1) return false;
    for (std::size_t i = 0; i < portName.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(portName[i])) != DEMO_PORT[i]) return false;
    }
    return true;
}

std::string AcceptedPortNames() {
    std::string text;
    const std::size_t count = std::size(kAcceptedForms);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += i + 1 == count ? ", or " : ", ";
        text += kAcceptedForms[i];
    }
    return text;
}

std::optional<std::string> PortNameProblem(const std::string& portName) {
    if (portName.empty()) return "no port was named; give " + AcceptedPortNames() + ".";
    const ComName com = ReadComName(portName);
    bool noDevice = com.isCom && com.number == 0;
    if (!com.isCom && !HasPathSeparator(portName)) {
        // A colon belongs to COM names alone; on Windows "C:" is a drive.
        noDevice = portName.find(':') != std::string::npos;
#ifndef _WIN32
        noDevice = noDevice || portName == "." || portName == "..";
#endif
    }
    if (!noDevice) return std::nullopt;
    return "\"" + portName + "\" names no port; give " + AcceptedPortNames() + ".";
}

std::string DevicePathFor(const std::string& portName) {
    if (IsDemoPort(portName)) return DEMO_PORT;
    if (const ComName com = ReadComName(portName); com.number != 0) {
#ifdef _WIN32
        return "COM" + std::to_string(com.number);
#else
        return "/dev/ttyS" + std::to_string(com.number - 1);
#endif
    }
#ifdef _WIN32
    return portName;
#else
    // A bare name is a device, as the port list and the window's menu name
    // them; a path given here means the file it names, so make it absolute
    // first.
    if (!portName.empty() && !HasPathSeparator(portName)) return "/dev/" + portName;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(portName, error);
    return error || portName.empty() ? portName : absolute.string();
#endif
}

std::string PortDisplayName(const std::string& portName) {
    if (const ComName com = ReadComName(portName); com.number != 0) {
        return "COM" + std::to_string(com.number);
    }
    if (IsDemoPort(portName)) return DEMO_PORT;
    std::string name = portName;
    while (name.size() > 1 && (name.back() == '/' || name.back() == '\\')) name.pop_back();
    const std::size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool SameDevice(const std::string& a, const std::string& b) {
    if (IsDemoPort(a) || IsDemoPort(b)) return IsDemoPort(a) && IsDemoPort(b);
    if (a.empty() || b.empty()) return a == b;
    std::string pathA = DevicePathFor(a);
    std::string pathB = DevicePathFor(b);
#ifdef _WIN32
    // The system's names take any case, with or without the device namespace.
    for (std::string* path : {&pathA, &pathB}) {
        if (path->rfind("\\\\.\\", 0) == 0) path->erase(0, 4);
        for (char& c : *path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return pathA == pathB;
#else
    if (pathA == pathB) return true;
    std::error_code error;
    return std::filesystem::equivalent(pathA, pathB, error) && !error;
#endif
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
