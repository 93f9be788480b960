#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/instrument_lock.h"
#include "core/stop_signal.h"
#include "core/tuning_session.h"

class QApplication;

namespace window {

// Runs the tool's window until it is closed and returns the exit code.
//
// The port is `portOption` when given (the --port option), else the port
// last chosen in the Port menu, else "COM1:". Only a choice in the menu is
// remembered: a port given for one run on the command line leaves the
// remembered one alone. The reference is kept the same way: `referenceOption`
// (--reference) for this run, else the one last chosen or calibrated in the
// Chip menu (or by the command line's --calibrate), else 20000 kHz.
//
// `toolkitThreads`, when it holds a block of the stop signals made before the
// QApplication, is ended just before the window starts its loads' thread, so
// that that thread alone takes the signals (see the source).
//
// With `panel`, the window is the front panel of a server: it runs on the
// panel's session (whose port it is then) and lock, starts the server once
// the window is made (1 when it cannot, with the window never shown), and
// ends it as the window closes, before the session.
struct PanelServer {
    core::TuningSession& session;
    core::InstrumentLock& lock;
    std::function<std::optional<std::string>()> start;  // where it listens
    std::function<void()> stop;
};
int RunWindow(QApplication& app, const std::optional<std::string>& portOption,
              std::optional<core::StopSignalsElsewhere>& toolkitThreads,
              std::optional<double> referenceOption = std::nullopt,
              const PanelServer* panel = nullptr);

}  // namespace window
