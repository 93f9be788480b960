#include "cli/modes.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/report_line.h"
#include "core/stop_signal.h"
#include "core/update_cycle.h"
#include "lineio/port_list.h"
#include "settings/port_setting.h"

namespace cli {

namespace {

// A line at a time, so that a pipe sees each load as it happens.
void PutLine(std::FILE* stream, const std::string& line) {
    std::fputs(line.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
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

// One whole update cycle and its line; false when the load failed.
bool LoadOne(const Options& options, int sliderValue, lineio::LineControl& lines, std::FILE* out,
             std::FILE* err) {
    const core::CyclePlan plan = core::PlanCycle(sliderValue);
    const lineio::LineResult sent = core::LoadCycle(lines, PortName(options), plan);
    PutLine(out, options.json ? PlanJson(plan, sent.ok(), MillisecondsSinceEpoch())
                              : LoadText(plan, sent.ok()));
    if (!sent) PutLine(err, "ics307-tune: " + sent.reason());
    return sent.ok();
}

int Stopped() { return 128 + core::StopSignal(); }

}  // namespace

int RunSet(const Options& options, lineio::LineControl& lines, std::FILE* out, std::FILE* err) {
    if (core::StopSignal() != 0) return Stopped();
    if (!LoadOne(options, options.sliderValue, lines, out, err)) return EXIT_PORT_FAILURE;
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
    for (int value = sweep.from; value * direction <= last; value += direction * sweep.stepUnits) {
        if (core::StopSignal() != 0) return Stopped();
        if (!LoadOne(options, value, lines, out, err)) return EXIT_PORT_FAILURE;
        if (options.dwellMs > 0.0 && !core::WaitUnlessStopped(options.dwellMs)) return Stopped();
    }
    return core::StopSignal() != 0 ? Stopped() : EXIT_DONE;
}

int RunPlan(const Options& options, std::FILE* out) {
    const core::CyclePlan plan = core::PlanCycle(options.sliderValue);
    PutLine(out, options.json ? PlanJson(plan, false, std::nullopt) : PlanText(plan));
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
        PutLine(out, options.json ? PortJson(port) : PortText(port));
    }
    return EXIT_DONE;
}

}  // namespace cli
