#pragma once

#include <optional>
#include <string>

// Loading the window module (window_module.cpp) and handing it the program's
// arguments. Needs Qt Core only.

namespace app {

// The module's entry point: makes the QApplication from the program's
// arguments (which it keeps for its whole life) and runs the window on the
// named port, or on COM1: when portName is null, with the given reference in
// kHz, or the kept one when referenceKhz is null.
using WindowMain = int (*)(int* argc, char** argv, const char* portName,
                           const double* referenceKhz);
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
                    std::optional<double> referenceKhz = std::nullopt);

}  // namespace app
