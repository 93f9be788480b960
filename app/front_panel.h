#pragma once

#include "cli/options.h"

// --panel-serve: the window, serving as well, as the front panel of the
// server on the window's own session and lock.

namespace app {

// The window's exit status; 2 for a malformed serve address, with nothing
// opened, and 1 when it cannot be served on (the window then never opens).
int RunFrontPanel(int& argc, char** argv, const cli::Options& options);

}  // namespace app
