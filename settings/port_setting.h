#pragma once

#include <string>

// The port that the window and the command line use when none is named: the
// one last chosen in the window's Port menu, kept with QSettings where the
// platform keeps such things (~/.config/ics307-tune/ on Linux, the registry
// on Windows), else "COM1:". Needs Qt Core only, so the command line reads it
// without a display.

namespace settings {

std::string RememberedPort();
void RememberPort(const std::string& portName);

}  // namespace settings
