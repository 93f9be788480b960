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
#include <sys/sysmacros.h>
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

LineResult RefuseOwnTerminal(const std::string& shown) {
    return LineResult::Failure("Will not open " + shown +
                               ": it is the terminal this program runs in (its controlling "
                               "terminal), so its lines will not be driven.");
}

// "/dev/tty (/dev/pts/3)": both names when a link led elsewhere.
std::string Shown(const std::string& asGiven, const fs::path& resolved) {
    if (resolved.string() == asGiven) return asGiven;
    return asGiven + " (" + resolved.string() + ")";
}

// The device number of this process's controlling terminal, from the kernel's
// tty_nr (the seventh field of /proc/self/stat); nothing without one.
std::optional<dev_t> ControllingTerminal() {
    const std::optional<std::string> stat = ReadFile("/proc/self/stat");
    if (!stat) return std::nullopt;
    // The command name in parentheses may hold blanks and parentheses itself.
    const std::size_t end = stat->rfind(')');
    if (end == std::string::npos) return std::nullopt;
    std::istringstream fields(stat->substr(end + 1));
    std::string state;
    long long parent = 0, group = 0, session = 0, terminal = 0;
    if (!(fields >> state >> parent >> group >> session >> terminal) || terminal == 0) {
        return std::nullopt;
    }
    const auto code = static_cast<unsigned long long>(terminal);
    const unsigned major = static_cast<unsigned>((code >> 8) & 0xfff);
    const unsigned minor = static_cast<unsigned>((code & 0xff) | ((code >> 12) & 0xfff00));
    return makedev(major, minor);
}

// Devices that are a terminal the user may be typing on, by number, so that
// no other name for them (a link, a copy made with mknod, a bind mount)
// gets past: /dev/tty (5:0) opens whatever terminal controls the opener,
// /dev/console (5:1) the consoles, tty0 to tty63 (4:0..63) the virtual
// consoles, tty0 the one on screen; and this process's own terminal.
std::optional<LineResult> RefuseTerminalByNumber(const std::string& asGiven,
                                                 const fs::path& resolved) {
    struct stat device {};
    if (::stat(resolved.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return std::nullopt;
    const dev_t number = device.st_rdev;
    if (number == makedev(5, 0)) return RefuseOwnTerminal(Shown(asGiven, resolved));
    if (number == makedev(5, 1) || (::major(number) == 4 && ::minor(number) < 64)) {
        return RefuseConsole(Shown(asGiven, resolved));
    }
    if (const std::optional<dev_t> own = ControllingTerminal(); own && *own == number) {
        return RefuseOwnTerminal(Shown(asGiven, resolved));
    }
    return std::nullopt;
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
        if (asGiven == "/dev/tty") return RefuseOwnTerminal(devicePath);
        for (const std::string& name : names) {
            if (asGiven == fs::path("/dev") / name) return RefuseConsole(devicePath);
        }
        return LineResult::Success();
    }
    if (std::optional<LineResult> refused = RefuseTerminalByNumber(devicePath, *device)) {
        return *refused;
    }
    for (const std::string& name : names) {
        const fs::path consolePath = fs::path("/dev") / name;
        const std::optional<fs::path> console = Canonical(consolePath);
        if (!console) continue;
        if (*console == *device || SameCharDevice(*console, *device)) {
            return RefuseConsole(Shown(devicePath, *device));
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
