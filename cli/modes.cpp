#include "cli/modes.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/report_line.h"
#include "core/stop_signal.h"
#include "core/tuning_session.h"
#include "core/update_cycle.h"
#include "lineio/port_list.h"
#include "settings/port_setting.h"

namespace cli {

namespace {

// A line at a time, so that a pipe sees each load as it happens; 0, or the
// errno of a write that failed (a full disk, a closed pipe whose SIGPIPE is
// ignored, a terminal gone). Once a write has failed the stream stays failed.
int PutLine(std::FILE* stream, const std::string& line) {
    errno = 0;
    std::fputs(line.c_str(), stream);
    std::fputc('\n', stream);
    if (std::fflush(stream) == 0 && std::ferror(stream) == 0) return 0;
    return errno != 0 ? errno : EIO;
}

// Said once, on standard error, as the usual tools do.
int WriteFailed(std::FILE* err, int error, const std::string& after) {
    PutLine(err, "ics307-tune: Could not write to standard output: " +
                     std::string(std::strerror(error)) + " (errno " + std::to_string(error) + ")." +
                     after);
    return EXIT_PORT_FAILURE;
}

std::string PortName(const Options& options) {
    return options.port ? *options.port : settings::RememberedPort();
}

// The time of a load, for a log that is to line up with a measurement.
std::int64_t MillisecondsSinceEpoch() {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    return duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Loaded {
    bool sent = false;
    int writeError = 0;  // errno of the line that could not be written, or 0
};

// One whole update cycle and its line.
Loaded LoadOne(const Options& options, int sliderValue, core::TuningSession& session,
               std::FILE* out, std::FILE* err) {
    const core::CyclePlan plan = core::PlanCycle(sliderValue);
    const lineio::LineResult sent = session.loadNow(sliderValue);
    Loaded loaded;
    loaded.sent = sent.ok();
    loaded.writeError =
        PutLine(out, options.json ? PlanJson(plan, sent.ok(), MillisecondsSinceEpoch())
                                  : LoadText(plan, sent.ok()));
    if (!sent) PutLine(err, "ics307-tune: " + sent.reason());
    return loaded;
}

int Stopped() { return 128 + core::StopSignal(); }

}  // namespace

int RunSet(const Options& options, lineio::LineControl& lines, std::FILE* out, std::FILE* err) {
    if (core::StopSignal() != 0) return Stopped();
    core::TuningSession session(lines, PortName(options), core::TuningSession::Waiting::Keep);
    const core::StopSignalsElsewhere loadsTakeTheSignals;
    const Loaded loaded = LoadOne(options, options.sliderValue, session, out, err);
    if (!loaded.sent) return EXIT_PORT_FAILURE;
    if (loaded.writeError != 0) {
        return WriteFailed(err, loaded.writeError, " The frequency was loaded.");
    }
    // The one load has been made and reported; a signal during it changes
    // nothing of that.
    return EXIT_DONE;
}

int RunSweep(const Options& options, lineio::LineControl& lines, std::FILE* out, std::FILE* err) {
    const SweepRange& sweep = options.sweep;
    const int direction = sweep.to >= sweep.from ? 1 : -1;
    const int last = sweep.to * direction;
    if (const int end = LastSweepValue(sweep); end != sweep.to) {
        PutLine(err, "ics307-tune: --sweep: steps of " + std::to_string(10 * sweep.stepUnits) +
                         " kHz from " + std::to_string(10 * sweep.from) + " kHz do not land on " +
                         std::to_string(10 * sweep.to) + " kHz; the last load is at " +
                         std::to_string(10 * end) + " kHz.");
    }
    core::TuningSession session(lines, PortName(options), core::TuningSession::Waiting::Keep);
    const core::StopSignalsElsewhere loadsTakeTheSignals;
    for (int value = sweep.from; value * direction <= last; value += direction * sweep.stepUnits) {
        if (core::StopSignal() != 0) return Stopped();
        const Loaded loaded = LoadOne(options, value, session, out, err);
        if (!loaded.sent) return EXIT_PORT_FAILURE;
        if (loaded.writeError != 0) {
            // A terminal that went away both fails the write and sends
            // SIGHUP; the signal is the cause worth the status.
            if (core::StopSignal() != 0) return Stopped();
            return WriteFailed(err, loaded.writeError, " The sweep stopped after that load.");
        }
        if (options.dwellMs > 0.0 && !core::WaitUnlessStopped(options.dwellMs)) return Stopped();
    }
    return core::StopSignal() != 0 ? Stopped() : EXIT_DONE;
}

int RunPlan(const Options& options, std::FILE* out, std::FILE* err) {
    const core::CyclePlan plan = core::PlanCycle(options.sliderValue);
    if (const int error =
            PutLine(out, options.json ? PlanJson(plan, false, std::nullopt) : PlanText(plan))) {
        return WriteFailed(err, error, "");
    }
    return EXIT_DONE;
}

int RunListPorts(const Options& options, std::FILE* out, std::FILE* err) {
    const std::vector<lineio::PortEntry> ports = lineio::AvailablePorts(lineio::ConsoleGuard());
    // An empty list alone would look like a failure to list.
    if (ports.empty()) {
        PutLine(err,
                "ics307-tune: no serial ports found; a USB serial adapter is listed once it "
                "is plugged in.");
    }
    for (const lineio::PortEntry& port : ports) {
        if (const int error = PutLine(out, options.json ? PortJson(port) : PortText(port))) {
            return WriteFailed(err, error, "");
        }
    }
    return EXIT_DONE;
}

}  // namespace cli
