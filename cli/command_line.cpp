#include "cli/command_line.h"

#include <cstdio>

#include "cli/modes.h"
#include "core/stop_signal.h"
#include "lineio/serial_lines.h"

namespace cli {

int RunCommandLine(const Options& options) {
    switch (options.mode) {
        case Mode::Plan:
            return RunPlan(options, stdout, stderr);
        case Mode::Calibrate:
            return RunCalibrate(options, stdout, stderr);
        case Mode::ForgetReference:
            return RunForgetReference(stdout, stderr);
        case Mode::ListPorts:
            return RunListPorts(options, stdout, stderr);
        case Mode::Set:
        case Mode::Sweep: {
            // Before the port opens: from here on a signal waits for the
            // load in progress to end.
            core::CatchStopSignals();
            // Released at the end, its lines as the last load left them.
            lineio::SerialLines lines;
            return options.mode == Mode::Set ? RunSet(options, lines, stdout, stderr)
                                             : RunSweep(options, lines, stdout, stderr);
        }
        case Mode::Window:
        case Mode::Serve:
            break;
    }
    return EXIT_BAD_INPUT;
}

}  // namespace cli
