#include "cli/modes.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "cli/report_line.h"
#include "core/accuracy_text.h"
#include "core/stop_signal.h"
#include "core/tuning_session.h"
#include "core/update_cycle.h"
#include "lineio/demo_chip.h"
#include "lineio/port_list.h"
#include "lineio/port_name.h"
#include "lineio/precise_delay.h"
#include "settings/port_setting.h"
#include "settings/reference_setting.h"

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

// The line of one load that was made, on `port`.
Loaded Report(const Options& options, const core::CyclePlan& plan, const lineio::LineResult& sent,
              const std::string& port, std::FILE* out, std::FILE* err) {
    // The demo chip's frequency is read back from its register, not copied
    // from the plan, so that a script sees what the chip took.
    std::optional<std::optional<double>> demo;
    if (lineio::IsDemoPort(port)) demo = lineio::DemoChipClk1Khz();
    Loaded loaded;
    loaded.sent = sent.ok();
    loaded.writeError =
        PutLine(out, options.json ? PlanJson(plan, sent.ok(), MillisecondsSinceEpoch(), port, demo)
                                  : LoadText(plan, sent.ok(), port));
    if (!sent) PutLine(err, "ics307-tune: " + sent.reason());
    return loaded;
}

// One whole update cycle and its line.
Loaded LoadOne(const Options& options, int sliderValue, core::TuningSession& session,
               std::FILE* out, std::FILE* err) {
    const core::CyclePlan plan = core::PlanCycle(sliderValue, session.referenceKhz());
    return Report(options, plan, session.loadNow(plan), session.portName(), out, err);
}

// The sweep's value after `value`; past TO when `value` was its last.
int StepAfter(const SweepRange& range, int value) {
    return value + (range.to >= range.from ? 1 : -1) * range.stepUnits;
}

bool InSweep(const SweepRange& range, int value) {
    return range.to >= range.from ? value <= range.to : value >= range.to;
}

// What a sweep's loads have come to, as its loads' thread reports them.
struct SweepReport {
    std::atomic<bool> ending{false};  // a load failed, or its line could not be written
    bool failed = false;
    int writeError = 0;
};

int Stopped() { return 128 + core::StopSignal(); }

}  // namespace

int RunSet(const Options& options, lineio::LineControl& lines, std::FILE* out, std::FILE* err) {
    if (core::StopSignal() != 0) return Stopped();
    core::TuningSession session(lines, PortName(options), core::TuningSession::Waiting::Keep);
    session.setReference(Reference(options, err));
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
    if (const int end = LastSweepValue(sweep); end != sweep.to) {
        PutLine(err, "ics307-tune: --sweep: steps of " + std::to_string(10 * sweep.stepUnits) +
                         " kHz from " + std::to_string(10 * sweep.from) + " kHz do not land on " +
                         std::to_string(10 * sweep.to) + " kHz; the last load is at " +
                         std::to_string(10 * end) + " kHz.");
    }
    // Each load is reported on the loads' thread as soon as it ends, before
    // the next begins: the next step may be queued already, and it follows
    // only a load that reached the chip and whose line was written, so the
    // sweep still ends after that load (a reader gone, a full disk, a load
    // that failed), and a SIGPIPE of the write comes between two words.
    SweepReport report;
    const double reference = Reference(options, err);
    core::TuningSession session(
        lines, PortName(options), core::TuningSession::Waiting::Keep,
        [&](const chipload::LoadJob& job, const lineio::LineResult& result, bool) {
            if (job.kind != chipload::LoadJob::Kind::Load) return;
            const Loaded loaded = Report(options, core::PlanCycle(job.value, reference), result,
                                         job.portName, out, err);
            if (!loaded.sent) report.failed = true;
            if (loaded.sent && loaded.writeError != 0) report.writeError = loaded.writeError;
            if (!loaded.sent || loaded.writeError != 0) report.ending.store(true);
        });
    session.setReference(reference);
    const core::StopSignalsElsewhere loadsTakeTheSignals;
    const auto goOn = [&report] {
        if (report.ending.load() || core::StopSignal() != 0) return false;
        lineio::MoveIfCrowded();
        return true;
    };
    // With no dwell each step is queued while the one before runs, so the
    // loads' thread goes from one word straight to the next while this one
    // plans; a stop that comes meanwhile drops it.
    const bool backToBack = options.dwellMs <= 0.0;

    int value = sweep.from;
    if (core::StopSignal() != 0) return Stopped();
    std::future<core::TuningSession::Outcome> loading =
        session.queueLoad(core::PlanCycle(value, reference));
    while (loading.valid()) {
        const int next = StepAfter(sweep, value);
        const bool more = InSweep(sweep, next);
        std::future<core::TuningSession::Outcome> following;
        if (more && backToBack)
            following = session.queueLoad(core::PlanCycle(next, reference), goOn);
        const core::TuningSession::Outcome outcome = loading.get();
        // A step queued behind a load that failed is dropped on its own.
        if (!outcome.made || !outcome.result.ok()) break;
        if (more && !backToBack && goOn() && core::WaitUnlessStopped(options.dwellMs)) {
            following = session.queueLoad(core::PlanCycle(next, reference), goOn);
        }
        value = next;
        loading = std::move(following);
    }
    // The last report has been written once nothing runs.
    session.waitIdle();
    if (report.writeError != 0) {
        // A terminal that went away both fails the write and sends SIGHUP;
        // the signal is the cause worth the status.
        return core::StopSignal() != 0
                   ? Stopped()
                   : WriteFailed(err, report.writeError, " The sweep stopped after that load.");
    }
    if (report.failed) return EXIT_PORT_FAILURE;
    return core::StopSignal() != 0 ? Stopped() : EXIT_DONE;
}

int RunPlan(const Options& options, std::FILE* out, std::FILE* err) {
    const double reference = Reference(options, err);
    const SweepRange one{options.sliderValue, options.sliderValue, 1};
    int error = 0;
    ForEachStep(options.planRange ? options.sweep : one, [&](int value) {
        const core::CyclePlan plan = core::PlanCycle(value, reference);
        error = PutLine(out, options.json ? PlanJson(plan, false, std::nullopt) : PlanText(plan));
        return error == 0;
    });
    return error != 0 ? WriteFailed(err, error, "") : EXIT_DONE;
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
    const std::string line =
        options.json ? CalibrationJson(calibration) : CalibrationText(calibration);
    if (const int error = PutLine(out, line)) {
        return WriteFailed(err, error, " The reference was kept.");
    }
    return EXIT_DONE;
}

int RunForgetReference(std::FILE* out, std::FILE* err) {
    const settings::KeptReference before = settings::RememberedReference();
    const settings::ForgottenReference forgotten = settings::ForgetReference();
    if (!forgotten.failure.empty()) {
        PutLine(err, "ics307-tune: --forget-reference: " + forgotten.failure + ".");
        return EXIT_PORT_FAILURE;
    }
    const std::string where = " (reference_khz in " + settings::SettingsPlace() + ")";
    const std::string now =
        "; loads are planned at " + core::ReferenceText(planning::REFERENCE_KHZ) + " kHz";
    std::string line;
    if (before.kept) {
        line = "forgot the kept reference " + core::ReferenceText(before.khz) + " kHz" + where +
               now + " from now on, unless --reference gives another";
    } else if (forgotten.wasKept) {
        line = "forgot the kept reference, which was no frequency from 5000 to 27000 kHz" + where +
               now;
    } else {
        line = "no reference was kept" + where + now;
    }
    if (const int error = PutLine(out, line)) {
        return WriteFailed(err, error, " The reference was forgotten all the same.");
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
