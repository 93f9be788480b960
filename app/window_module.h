#pragma once

#include <functional>
#include <optional>
#include <string>

namespace core {
class InstrumentLock;
class TuningSession;
}  // namespace core

// Loading the window module (window_module.cpp) and handing it the program's
// arguments. Needs Qt Core only.

namespace app {

// The module's entry point: makes the QApplication from the program's
// arguments (which it keeps for its whole life) and runs the window on the
// named port, or on COM1: when portName is null, with the given reference in
// kHz, or the kept one when referenceKhz is null.
// `panel`, when not null, makes the window the front panel of a server
// (--panel-serve).
struct FrontPanel;
using WindowMain = int (*)(int* argc, char** argv, const char* portName, const double* referenceKhz,
                           const FrontPanel* panel);

// What the program hands the window that serves as well. The program makes
// the session on the port's lines, and the lock: one copy of the line layer
// (the demo chip's register among it) is driven by the loads and read by the
// server, which the program links, not the module. The window plans on the
// session's port and runs the server inside its own application.
struct FrontPanel {
    core::TuningSession* session = nullptr;
    core::InstrumentLock* lock = nullptr;
    // Listens; where ("127.0.0.1:5025"), or none once the reason has been
    // said on standard error.
    std::function<std::optional<std::string>()> start;
    // Ends every connection and closes the listeners; the session stays, so
    // the window's close still loads what it shows. Later calls do nothing.
    std::function<void()> stop;
};
inline constexpr char WINDOW_MAIN_SYMBOL[] = "ics307_window_main";

// The build the module belongs to, a string the module exports as data
// (ICS307_BUILD_ID, the same in the program): it is read without running any
// of the module's code, and a module of another build is never called, since
// nothing says that its entry point takes what this program hands it.
inline constexpr char WINDOW_BUILD_ID_SYMBOL[] = "ics307_window_build_id";

// Loads the module from beside the program or from where it is installed,
// and runs the window; its exit status, or 1 with the reason on standard
// error when the module is missing, cannot be loaded or is of another build.
int RunWindowModule(int& argc, char** argv, const std::optional<std::string>& portName,
                    std::optional<double> referenceKhz = std::nullopt,
                    const FrontPanel* panel = nullptr);

}  // namespace app
