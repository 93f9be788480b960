#pragma once

#include <optional>
#include <string>

class QApplication;

namespace window {

// Runs the tool's window until it is closed and returns the exit code.
//
// The port is `portOption` when given (the --port option), else the port
// last chosen in the Port menu, else "COM1:". Only a choice in the menu is
// remembered: a port given for one run on the command line leaves the
// remembered one alone.
int RunWindow(QApplication& app, const std::optional<std::string>& portOption);

}  // namespace window
