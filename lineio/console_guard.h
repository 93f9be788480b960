#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lineio/line_control.h"

namespace lineio {

// Keeps the tool off the machine's own console and off the terminal it runs
// in. On a machine whose console runs on a serial port, or for a user logged
// in over a serial line, changing that port's lines would hang up or garble
// the session, so such a port is refused before it is ever opened, whatever
// name it is given.
class ConsoleGuard {
public:
    // Yields the active consoles as names under /dev, e.g. "tty0", "ttyS0".
    using NameSource = std::function<std::vector<std::string>()>;

    // Asks the running system which consoles are active.
    ConsoleGuard();
    explicit ConsoleGuard(NameSource consoleNames);

    // Success when the device is none of the active consoles, not /dev/tty,
    // /dev/console or a virtual console, and not this process's controlling
    // terminal, compared by device number; otherwise a failure that names the
    // device. A device that cannot be found is let through (opening it will
    // fail and say why) unless its path names a console or /dev/tty, as a
    // port list read from sysfs does in a /dev without it.
    LineResult check(const std::string& devicePath) const;

    // The active consoles of the running system: on Linux from
    // /sys/class/tty/console/active, else /proc/consoles; none on Windows.
    static std::vector<std::string> SystemConsoleNames();

    // The two kernel formats: names separated by blanks, and one console per
    // line with its name first.
    static std::vector<std::string> ParseActiveList(std::string_view text);
    static std::vector<std::string> ParseConsolesTable(std::string_view text);

private:
    NameSource consoleNames_;
};

}  // namespace lineio
