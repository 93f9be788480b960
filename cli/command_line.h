#pragma once

#include "cli/options.h"

namespace cli {

// Runs a command-line mode on the real serial port and returns the exit
// status. Needs a QCoreApplication but no display.
int RunCommandLine(const Options& options);

}  // namespace cli
