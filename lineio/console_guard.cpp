#include "lineio/console_guard.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace lineio {

namespace {

#ifndef _WIN32
namespace fs = std::filesystem;

std::optional<std::string> ReadFile(const char* path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<fs::path> Canonical(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::canonical(path, error);
    if (error) return std::nullopt;
    return resolved;
}

// Two device files can name the same device (a copy made with mknod, a
// container's own /dev), so devices are also compared by number.
bool SameCharDevice(const fs::path& a, const fs::path& b) {
    struct stat sa {};
    struct stat sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

LineResult RefuseConsole(const std::string& shown) {
    return LineResult::Failure("Will not open " + shown +
                               ": it is this system's console, so its lines will not be driven.");
}
#endif

}  // namespace

ConsoleGuard::ConsoleGuard() : ConsoleGuard(&ConsoleGuard::SystemConsoleNames) {}

ConsoleGuard::ConsoleGuard(NameSource consoleNames) : consoleNames_(std::move(consoleNames)) {}

LineResult ConsoleGuard::check(const std::string& devicePath) const {
#ifdef _WIN32
    // Windows keeps no console on a serial port.
    (void)devicePath;
    return LineResult::Success();
#else
    std::vector<std::string> names = consoleNames_ ? consoleNames_() : std::vector<std::string>{};
    // /dev/console writes to whichever consoles are active.
    names.emplace_back("console");

    const std::optional<fs::path> device = Canonical(devicePath);
    if (!device) {
        // No device file (a container's or chroot's own /dev): a console is
        // still known by its name, and the port list must not offer it.
        const fs::path asGiven = fs::path(devicePath).lexically_normal();
        for (const std::string& name : names) {
            if (asGiven == fs::path("/dev") / name) return RefuseConsole(devicePath);
        }
        return LineResult::Success();
    }
    for (const std::string& name : names) {
        const fs::path consolePath = fs::path("/dev") / name;
        const std::optional<fs::path> console = Canonical(consolePath);
        if (!console) continue;
        if (*console == *device || SameCharDevice(*console, *device)) {
            std::string shown = devicePath;
            if (device->string() != devicePath) shown += " (" + device->string() + ")";
            return RefuseConsole(shown);
        }
    }
    return LineResult::Success();
#endif
}

std::vector<std::string> ConsoleGuard::SystemConsoleNames() {
#ifdef _WIN32
    return {};
#else
    if (std::optional<std::string> text = ReadFile("/sys/class/tty/console/active")) {
        return ParseActiveList(*text);
    }
    if (std::optional<std::string> text = ReadFile("/proc/consoles")) {
        return ParseConsolesTable(*text);
    }
    return {};
#endif
}

std::vector<std::string> ConsoleGuard::ParseActiveList(std::string_view text) {
    std::istringstream in{std::string(text)};
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

std::vector<std::string> ConsoleGuard::ParseConsolesTable(std::string_view text) {
    std::vector<std::string> names;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        if (std::string name; fields >> name) names.push_back(std::move(name));
    }
    return names;
}

}  // namespace lineio
