// The window as a module of its own, loaded by the program only when it opens
// the window: the command line then starts without loading Qt Gui, Qt
// Widgets and the libraries they bring, a good part of a one-shot --set.

#include "app/window_module.h"

#include <QApplication>
#include <QtGlobal>
#include <memory>
#include <optional>
#include <string>

#include "core/stop_signal.h"
#include "window/platform_start.h"
#include "window/run_window.h"

extern "C" Q_DECL_EXPORT const char ics307_window_build_id[] = ICS307_BUILD_ID;

extern "C" Q_DECL_EXPORT int ics307_window_main(int* argc, char** argv, const char* portName,
                                                const double* referenceKhz,
                                                const app::FrontPanel* panel) {
    // The toolkit's threads, which QApplication starts, leave the stop
    // signals to the others from their first moment; see RunWindow.
    std::optional<core::StopSignalsElsewhere> toolkitThreads(std::in_place);
    std::unique_ptr<QApplication> app;
    {
        const window::PlatformStartWatch watch;
        app = std::make_unique<QApplication>(*argc, argv);
    }
    std::optional<window::PanelServer> server;
    if (panel != nullptr) server.emplace(*panel->session, *panel->lock, panel->start, panel->stop);
    return window::RunWindow(
        *app, portName != nullptr ? std::optional<std::string>(portName) : std::nullopt,
        toolkitThreads,
        referenceKhz != nullptr ? std::optional<double>(*referenceKhz) : std::nullopt,
        server ? &*server : nullptr);
}
