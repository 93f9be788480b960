#include "cli/modes.h"

#include <string>

#include "cli/report_line.h"
#include "core/stop_signal.h"
#include "core/update_cycle.h"
#include "lineio/port_list.h"
#include "settings/port_setting.h"
#include "settings/reference_setting.h"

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

// The reference to plan with: --reference, else the kept one, else 20000
// kHz. A kept value that cannot be used is said once, on `err`.
double Reference(const Options& options, std::FILE* err) {
    if (options.referenceKhz) return *options.referenceKhz;
    const settings::KeptReference kept = settings::RememberedReference();
    if (!kept.problem.empty()) PutLine(err, "ics307-tune: warning: " + kept.problem);
    return kept.khz;
}

// Calls `step` for FROM, FROM +/- STEP, ... up to TO, until it returns false.
template <typename Step>
void ForEachStep(const SweepRange& range, Step step) {
    const int direction = range.to >= range.from ? 1 : -1;
    const int last = range.to * direction;
    for (int value = range.from; value * direction <= last; value += direction * range.stepUnits) {
        if (!step(value)) return;
    }
}

// One whole update cycle and its line; false when the load failed.
bool LoadOne(const Options& options, int sliderValue, double referenceKhz,
             lineio::LineControl& lines, std::FILE* out, std::FILE* err) {
    const core::CyclePlan plan = core::PlanCycle(sliderValue, referenceKhz);
    const lineio::LineResult sent = core::LoadCycle(lines, PortName(options), plan);
    PutLine(out, options.json ? PlanJson(plan, sent.ok()) : LoadText(plan, sent.ok()));
    if (!sent) PutLine(err, "ics307-tune: " + sent.reason());
    return sent.ok();
}

int Stopped() { return 128 + core::StopSignal(); }

}  // namespace

int RunSet(const Options& options, lineio::LineControl& lines, std::FILE* out, std::FILE* err) {
    if (core::StopSignal() != 0) return Stopped();
    const double reference = Reference(options, err);
    if (!LoadOne(options, options.sliderValue, reference, lines, out, err)) {
        return EXIT_PORT_FAILURE;
    }
    // The one load has been made and reported; a signal during it changes
    // nothing of that.
    return EXIT_DONE;
}

int RunSweep(const Options& options, lineio::LineControl& lines, std::FILE* out, std::FILE* err) {
    const double reference = Reference(options, err);
    int status = EXIT_DONE;
    ForEachStep(options.sweep, [&](int value) {
        if (core::StopSignal() != 0) {
            status = Stopped();
        } else if (!LoadOne(options, value, reference, lines, out, err)) {
            status = EXIT_PORT_FAILURE;
        } else if (options.dwellMs > 0.0 && !core::WaitUnlessStopped(options.dwellMs)) {
            status = Stopped();
        }
        return status == EXIT_DONE;
    });
    if (status != EXIT_DONE) return status;
    return core::StopSignal() != 0 ? Stopped() : EXIT_DONE;
}

int RunPlan(const Options& options, std::FILE* out, std::FILE* err) {
    const double reference = Reference(options, err);
    const SweepRange one{options.sliderValue, options.sliderValue, 1};
    ForEachStep(options.planRange ? options.sweep : one, [&](int value) {
        const core::CyclePlan plan = core::PlanCycle(value, reference);
        PutLine(out, options.json ? PlanJson(plan, false) : PlanText(plan));
        return true;
    });
    return EXIT_DONE;
}

int RunCalibrate(const Options& options, std::FILE* out, std::FILE* err) {
    const core::Calibration calibration =
        core::CalibrateReference(options.sliderValue, options.measuredKhz, Reference(options, err));
    if (!calibration.accepted()) {
        PutLine(err, "ics307-tune: --calibrate: " + calibration.refusal +
                         " The reference is left as it was.");
        return EXIT_BAD_INPUT;
    }
    if (const std::string failed = settings::RememberReference(calibration.referenceKhz);
        !failed.empty()) {
        PutLine(err, "ics307-tune: --calibrate: " + failed);
        return EXIT_PORT_FAILURE;
    }
    PutLine(out, options.json ? CalibrationJson(calibration) : CalibrationText(calibration));
    return EXIT_DONE;
}

int RunListPorts(const Options& options, std::FILE* out) {
    for (const lineio::PortEntry& port : lineio::AvailablePorts(lineio::ConsoleGuard())) {
        PutLine(out, options.json ? PortJson(port) : PortText(port));
    }
    return EXIT_DONE;
}

}  // namespace cli
