#include "cli/modes.h"

#include <string>

#include "cli/report_line.h"
#include "core/stop_signal.h"
#include "core/tuning_session.h"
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

// One whole update cycle and its line; false when the load failed.
bool LoadOne(const Options& options, int sliderValue, core::TuningSession& session, std::FILE* out,
             std::FILE* err) {
    const core::CyclePlan plan = core::PlanCycle(sliderValue);
    const lineio::LineResult sent = session.loadNow(sliderValue);
    PutLine(out, options.json ? PlanJson(plan, sent.ok()) : LoadText(plan, sent.ok()));
    if (!sent) PutLine(err, "ics307-tune: " + sent.reason());
    return sent.ok();
}

int Stopped() { return 128 + core::StopSignal(); }

}  // namespace

int RunSet(const Options& options, lineio::LineControl& lines, std::FILE* out, std::FILE* err) {
    if (core::StopSignal() != 0) return Stopped();
    core::TuningSession session(lines, PortName(options), core::TuningSession::Waiting::Keep);
    if (!LoadOne(options, options.sliderValue, session, out, err)) return EXIT_PORT_FAILURE;
    // The one load has been made and reported; a signal during it changes
    // nothing of that.
    return EXIT_DONE;
}

int RunSweep(const Options& options, lineio::LineControl& lines, std::FILE* out, std::FILE* err) {
    const SweepRange& sweep = options.sweep;
    const int direction = sweep.to >= sweep.from ? 1 : -1;
    const int last = sweep.to * direction;
    core::TuningSession session(lines, PortName(options), core::TuningSession::Waiting::Keep);
    for (int value = sweep.from; value * direction <= last; value += direction * sweep.stepUnits) {
        if (core::StopSignal() != 0) return Stopped();
        if (!LoadOne(options, value, session, out, err)) return EXIT_PORT_FAILURE;
        if (options.dwellMs > 0.0 && !core::WaitUnlessStopped(options.dwellMs)) return Stopped();
    }
    return core::StopSignal() != 0 ? Stopped() : EXIT_DONE;
}

int RunPlan(const Options& options, std::FILE* out) {
    const core::CyclePlan plan = core::PlanCycle(options.sliderValue);
    PutLine(out, options.json ? PlanJson(plan, false) : PlanText(plan));
    return EXIT_DONE;
}

int RunListPorts(const Options& options, std::FILE* out) {
    for (const lineio::PortEntry& port : lineio::AvailablePorts(lineio::ConsoleGuard())) {
        PutLine(out, options.json ? PortJson(port) : PortText(port));
    }
    return EXIT_DONE;
}

}  // namespace cli
