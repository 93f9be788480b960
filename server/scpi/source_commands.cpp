// The source's settings: the frequency, its step, the sweep, the reference,
// and the commands that start and stop a sweep.

#include <cmath>
#include <optional>

#include "server/scpi/command_rules.h"
#include "server/scpi/command_table.h"
#include "server/scpi/scpi_values.h"

namespace server {

namespace {

// One slider unit is 10 kHz. A step of 250 kHz reads as 25 units, and a frequency of 100 MHz is
// slider value 10000.
constexpr double kHzPerUnit = 10000.0;

// A frequency parameter, to the nearest 10 kHz step as a preset is taken;
// DEFault is `reset`, where there is one.
ScpiError FrequencyUnits(const Parameter& param, int& units, std::optional<int> reset) {
    // The words MINimum, DEFault and MAXimum are matched before any number is read, so they never
    // reach ReadHertz. MINimum and MAXimum give the slider's two ends.
    if (IsWord(param, "MINimum")) {
        units = core::SLIDER_MINIMUM;
        return {};
    }
    if (IsWord(param, "DEFault")) {
        // FREQuency itself passes no reset value, so DEFault is refused for it. START and STOP
        // pass their own reset values.
        if (!reset) return NoDefault("the frequency");
        units = *reset;
        return {};
    }
    if (IsWord(param, "MAXimum")) {
        units = core::SLIDER_MAXIMUM;
        return {};
    }
    double hertz = 0.0;
    if (ScpiError error = ReadHertz(param, hertz)) return error;
    // Hertz are divided down to kHz for SliderValueForKhz. A non-finite number is turned away
    // before that call, and an empty result is reported as out of range. For example, 100 MHz
    // becomes 100000 kHz.
    const std::optional<int> value =
        std::isfinite(hertz) ? core::SliderValueForKhz(hertz / 1000.0) : std::nullopt;
    if (!value) return OutOfRange("the frequency must be 60 MHz to 300 MHz");
    units = *value;
    return {};
}

// A step: a whole number of 10 kHz steps, at least one.
ScpiError StepUnits(const Parameter& param, int& units, int reset) {
    // MINimum is one unit (10 kHz), MAXimum is MAX_STEP_UNITS, and DEFault is the reset value the
    // calling setting passes in.
    if (IsWord(param, "MINimum")) {
        units = 1;
        return {};
    }
    if (IsWord(param, "DEFault")) {
        units = reset;
        return {};
    }
    if (IsWord(param, "MAXimum")) {
        units = MAX_STEP_UNITS;
        return {};
    }
    double hertz = 0.0;
    if (ScpiError error = ReadHertz(param, hertz)) return error;
    // For example, 250 kHz is 25.0 steps and passes. 255 kHz is 25.5 steps, which is 0.5 off a
    // whole number, so it is refused.
    const double steps = hertz / kHzPerUnit;
    // The range test is negated, so NaN fails it too, because every comparison with NaN is false.
    // The 1e-6 tolerance lets a quotient that is whole only up to binary rounding still count as
    // whole.
    if (!(steps >= 1.0 && steps <= MAX_STEP_UNITS) || std::fabs(steps - std::round(steps)) > 1e-6) {
        return OutOfRange("the step must be a multiple of 10 kHz, 10 kHz to 240 MHz");
    }
    // The count is rounded rather than truncated, so 2.9999999 becomes 3, not 2.
    units = static_cast<int>(std::round(steps));
    return {};
}

// A dwell is a time in seconds. MINimum is zero, and with a zero dwell the sweep loads its next
// step with no timer in between.
ScpiError DwellSeconds(const Parameter& param, double& seconds) {
    if (IsWord(param, "MINimum")) {
        seconds = 0.0;
        return {};
    }
    if (IsWord(param, "DEFault")) {
        seconds = RESET_SETTINGS.dwellSeconds;
        return {};
    }
    if (IsWord(param, "MAXimum")) {
        seconds = MAX_DWELL_SECONDS;
        return {};
    }
    if (ScpiError error = ReadSeconds(param, seconds)) return error;
    // The test is negated so that a NaN read from the parameter is refused as out of range.
    if (!(seconds >= 0.0 && seconds <= MAX_DWELL_SECONDS)) {
        return OutOfRange("the dwell must be 0 s to 3600 s");
    }
    return {};
}

// The reference oscillator's frequency, in kHz as the planning takes it.
// *RST leaves it, so it has no DEFault.
ScpiError ReferenceKhz(const Parameter& param, double& khz) {
    if (IsWord(param, "MINimum")) {
        khz = planning::REFERENCE_MIN_KHZ;
        return {};
    }
    if (IsWord(param, "MAXimum")) {
        khz = planning::REFERENCE_MAX_KHZ;
        return {};
    }
    if (IsWord(param, "DEFault")) return NoDefault("the reference");
    double hertz = 0.0;
    if (ScpiError error = ReadHertz(param, hertz)) return error;
    // The range is tested after the division, so kHz are compared with kHz. For example, 10 MHz is
    // 10000000 Hz, which is 10000 kHz.
    khz = hertz / 1000.0;
    if (!(khz >= planning::REFERENCE_MIN_KHZ && khz <= planning::REFERENCE_MAX_KHZ)) {
        return OutOfRange("the reference must be 5 MHz to 27 MHz");
    }
    return {};
}

// This sets no frequency itself: it hands the client a Load action, and the client waits for that
// load before its next command.
ScpiError SetFrequency(CommandContext& c) {
    if (ScpiError error = OneParameter(c.unit)) return error;
    const Parameter& param = c.unit.params[0];
    int value = 0;
    // UP and DOWN move from the frequency last requested, not from the word on the chip, by
    // FREQuency:STEP. From 10000 (100 MHz), UP with a step of 25 gives 10025 (100.25 MHz).
    if (IsWord(param, "UP") || IsWord(param, "DOWN")) {
        if (!c.chip.requested) return {SETTINGS_CONFLICT, "UP and DOWN need a frequency set first"};
        const int step = c.settings.stepUnits;
        value = *c.chip.requested + (IsWord(param, "UP") ? step : -step);
        if (value < core::SLIDER_MINIMUM || value > core::SLIDER_MAXIMUM) {
            return OutOfRange("the step leads outside 60 MHz to 300 MHz");
        }
    } else if (ScpiError error = FrequencyUnits(param, value, std::nullopt)) {
        return error;
    }
    // The parameter is checked before the sweep test, so a bad value reports its own error even
    // while a sweep runs.
    if (ScpiError error = NotWhileSweeping(c.chip)) return error;
    c.action.kind = Action::Kind::Load;
    c.action.sliderValue = value;
    return {};
}

ScpiError Frequency(CommandContext& c) {
    // With no frequency requested yet, the current value is NOT_A_NUMBER, and no default is
    // offered.
    return LimitQuery(c.unit, c.chip.requested ? Hz(*c.chip.requested) : NOT_A_NUMBER,
                      Hz(core::SLIDER_MINIMUM), Hz(core::SLIDER_MAXIMUM), std::nullopt, c.answer);
}

// Unlike the sweep settings, this does not call NotWhileSweeping, so FREQuency:STEP can change
// during a sweep.
ScpiError SetStep(CommandContext& c, int& step, int reset) {
    int value = 0;
    if (ScpiError error = OneParameter(c.unit)) return error;
    if (ScpiError error = StepUnits(c.unit.params[0], value, reset)) return error;
    step = value;
    return {};
}

ScpiError StepQuery(CommandContext& c, int step, int reset) {
    // Each limit goes through Hz as a count of units, as the frequency's limits do, so the minimum
    // answered is one unit, 10 kHz.
    return LimitQuery(c.unit, Hz(step), Hz(1), Hz(MAX_STEP_UNITS), Hz(reset), c.answer);
}

ScpiError SetFrequencyStep(CommandContext& c) {
    return SetStep(c, c.settings.stepUnits, RESET_SETTINGS.stepUnits);
}
ScpiError FrequencyStep(CommandContext& c) {
    return StepQuery(c, c.settings.stepUnits, RESET_SETTINGS.stepUnits);
}

ScpiError SetFrequencyMode(CommandContext& c) {
    if (ScpiError error = OneParameter(c.unit)) return error;
    const Parameter& param = c.unit.params[0];
    // CW and FIXed both mean a fixed frequency. Any other word except SWEep is an illegal value,
    // and a number or a string is a data type error.
    const bool fixed = IsWord(param, "CW") || IsWord(param, "FIXed");
    if (!fixed && !IsWord(param, "SWEep")) {
        return {param.kind == Parameter::Kind::Word ? ILLEGAL_PARAMETER_VALUE : DATA_TYPE_ERROR,
                "the mode is CW or SWEep"};
    }
    if (ScpiError error = NotWhileSweeping(c.chip)) return error;
    // True means sweep mode, which INITiate requires before it starts.
    c.settings.sweepMode = !fixed;
    return {};
}

ScpiError FrequencyMode(CommandContext& c) {
    if (ScpiError error = NoParameters(c.unit)) return error;
    c.answer = c.settings.sweepMode ? "SWE" : "CW";
    return {};
}

// This writes the START or STOP setting passed by reference. START may lie above STOP, and the
// server then sweeps downward.
ScpiError SetSweepEnd(CommandContext& c, int& end, int reset) {
    int value = 0;
    if (ScpiError error = OneParameter(c.unit)) return error;
    if (ScpiError error = FrequencyUnits(c.unit.params[0], value, reset)) return error;
    if (ScpiError error = NotWhileSweeping(c.chip)) return error;
    end = value;
    return {};
}

ScpiError SweepEnd(CommandContext& c, int end, int reset) {
    return LimitQuery(c.unit, Hz(end), Hz(core::SLIDER_MINIMUM), Hz(core::SLIDER_MAXIMUM),
                      Hz(reset), c.answer);
}

ScpiError SetStart(CommandContext& c) {
    return SetSweepEnd(c, c.settings.startValue, RESET_SETTINGS.startValue);
}
ScpiError Start(CommandContext& c) {
    return SweepEnd(c, c.settings.startValue, RESET_SETTINGS.startValue);
}
ScpiError SetStop(CommandContext& c) {
    return SetSweepEnd(c, c.settings.stopValue, RESET_SETTINGS.stopValue);
}
ScpiError Stop(CommandContext& c) {
    return SweepEnd(c, c.settings.stopValue, RESET_SETTINGS.stopValue);
}

ScpiError SetSweepStep(CommandContext& c) {
    int value = 0;
    if (ScpiError error = OneParameter(c.unit)) return error;
    // This uses the same units and limits as FREQuency:STEP, but with its own setting and reset
    // value, and it is refused during a sweep.
    if (ScpiError error = StepUnits(c.unit.params[0], value, RESET_SETTINGS.sweepStepUnits)) {
        return error;
    }
    if (ScpiError error = NotWhileSweeping(c.chip)) return error;
    c.settings.sweepStepUnits = value;
    return {};
}
ScpiError SweepStep(CommandContext& c) {
    return StepQuery(c, c.settings.sweepStepUnits, RESET_SETTINGS.sweepStepUnits);
}

ScpiError SetDwell(CommandContext& c) {
    double seconds = 0.0;
    if (ScpiError error = OneParameter(c.unit)) return error;
    if (ScpiError error = DwellSeconds(c.unit.params[0], seconds)) return error;
    if (ScpiError error = NotWhileSweeping(c.chip)) return error;
    c.settings.dwellSeconds = seconds;
    return {};
}

ScpiError Dwell(CommandContext& c) {
    // The minimum is written as "0", the same value DwellSeconds gives for MINimum.
    return LimitQuery(c.unit, NumberAnswer(c.settings.dwellSeconds), "0",
                      NumberAnswer(MAX_DWELL_SECONDS), NumberAnswer(RESET_SETTINGS.dwellSeconds),
                      c.answer);
}

// A sweep under way keeps the reference it started with.
ScpiError SetReference(CommandContext& c) {
    double khz = 0.0;
    if (ScpiError error = OneParameter(c.unit)) return error;
    if (ScpiError error = ReferenceKhz(c.unit.params[0], khz)) return error;
    if (ScpiError error = NotWhileSweeping(c.chip)) return error;
    // The server changes the reference and reloads the requested frequency only if its word
    // changes. The client waits only when that reload happens.
    c.action.kind = Action::Kind::SetReference;
    c.action.referenceKhz = khz;
    return {};
}

ScpiError Reference(CommandContext& c) {
    // The reference is kept in kHz and answered in Hz. Since *RST leaves it alone, no default is
    // given.
    return LimitQuery(c.unit, NumberAnswer(c.chip.referenceKhz * 1000.0),
                      NumberAnswer(planning::REFERENCE_MIN_KHZ * 1000.0),
                      NumberAnswer(planning::REFERENCE_MAX_KHZ * 1000.0), std::nullopt, c.answer);
}

ScpiError Initiate(CommandContext& c) {
    if (ScpiError error = NoParameters(c.unit)) return error;
    // An INITiate during a sweep is refused with INIT_IGNORED and does not restart it. The sweep
    // check comes before the mode check.
    if (c.chip.sweeping) return {INIT_IGNORED, "a sweep is running"};
    if (!c.settings.sweepMode) {
        return {SETTINGS_CONFLICT, "INITiate sweeps; set FREQuency:MODE SWEep first"};
    }
    const InstrumentSettings& s = c.settings;
    c.action.kind = Action::Kind::StartSweep;
    // The plan copies the settings as they are now. The dwell turns from seconds into
    // milliseconds: 0.25 s becomes 250.0 ms, which the server rounds to a whole number of
    // milliseconds for its timer.
    c.action.sweep = {s.startValue, s.stopValue, s.sweepStepUnits, s.dwellSeconds * 1000.0};
    return {};
}

ScpiError Abort(CommandContext& c) {
    if (ScpiError error = NoParameters(c.unit)) return error;
    // There is no sweep check here: the server's abortSweep does nothing when no sweep runs.
    c.action.kind = Action::Kind::AbortSweep;
    return {};
}

// Each row gives the header, then the setting handler, then the query handler. INITiate and ABORt
// have no query handler.
constexpr CommandRow kRows[] = {
    {"[SOURce]:FREQuency:[CW|FIXed]", SetFrequency, Frequency, CHANGES_STATE},
    {"[SOURce]:FREQuency:STEP:[INCRement]", SetFrequencyStep, FrequencyStep, CHANGES_STATE},
    {"[SOURce]:FREQuency:MODE", SetFrequencyMode, FrequencyMode, CHANGES_STATE},
    {"[SOURce]:FREQuency:STARt", SetStart, Start, CHANGES_STATE},
    {"[SOURce]:FREQuency:STOP", SetStop, Stop, CHANGES_STATE},
    {"[SOURce]:SWEep:STEP", SetSweepStep, SweepStep, CHANGES_STATE},
    {"[SOURce]:SWEep:DWELl", SetDwell, Dwell, CHANGES_STATE},
    {"[SOURce]:ROSCillator:EXTernal:FREQuency", SetReference, Reference, CHANGES_STATE},
    {"INITiate:[IMMediate]", Initiate, nullptr, CHANGES_STATE},
    {"ABORt", Abort, nullptr, CHANGES_STATE},
};

}  // namespace

// This returns the static table, so the span stays valid for the whole run.
std::span<const CommandRow> SourceCommandRows() { return kRows; }

}  // namespace server
