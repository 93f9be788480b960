#pragma once

#include <optional>
#include <string>

class QApplication;

namespace window {

// Shows the window on the named port ("COM1:" when none is named) and runs
// the application's event loop; returns its exit status.
int RunWindow(QApplication& app, const std::optional<std::string>& portOption);

}  // namespace window
