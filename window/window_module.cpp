// The window as a module of its own, loaded by the program only when it opens
// the window: the command line then starts without loading Qt Gui, Qt
// Widgets and the libraries they bring, a good part of a one-shot --set.

#include "app/window_module.h"

#include <QApplication>
#include <QtGlobal>
#include <optional>
#include <string>

#include "window/run_window.h"

extern "C" Q_DECL_EXPORT int ics307_window_main(int* argc, char** argv, const char* portName,
                                                const double* referenceKhz) {
    QApplication app(*argc, argv);
    return window::RunWindow(
        app, portName != nullptr ? std::optional<std::string>(portName) : std::nullopt,
        referenceKhz != nullptr ? std::optional<double>(*referenceKhz) : std::nullopt);
}
