#include "server/scpi/instrument.h"

#include <cmath>
#include <optional>

#include "server/scpi/command_tree.h"
#include "server/scpi/scpi_values.h"

namespace server {

namespace {

constexpr double kHzPerUnit = 10000.0;

std::string Hz(int units) { return NumberAnswer(units * kHzPerUnit); }

// The settings as *RST leaves them: what DEFault means.
const InstrumentSettings kReset{};

ScpiError OutOfRange(std::string detail) { return {DATA_OUT_OF_RANGE, std::move(detail)}; }

// DEFault where a setting has no *RST value to take.
ScpiError NoDefault(const char* what) {
    return {ILLEGAL_PARAMETER_VALUE, std::string(what) + " has no *RST value, so no DEFault"};
}

// A frequency parameter, to the nearest 10 kHz step as a preset is taken;
// DEFault is `reset`, where there is one.
ScpiError FrequencyUnits(const Parameter& param, int& units, std::optional<int> reset) {
    if (IsWord(param, "MINimum")) {
        units = core::SLIDER_MINIMUM;
        return {};
    }
    if (IsWord(param, "DEFault")) {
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
    const std::optional<int> value =
        std::isfinite(hertz) ? core::SliderValueForKhz(hertz / 1000.0) : std::nullopt;
    if (!value) return OutOfRange("the frequency must be 60 MHz to 300 MHz");
    units = *value;
    return {};
}

// A step: a whole number of 10 kHz steps, at least one.
ScpiError StepUnits(const Parameter& param, int& units, int reset) {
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
    const double steps = hertz / kHzPerUnit;
    if (!(steps >= 1.0 && steps <= MAX_STEP_UNITS) || std::fabs(steps - std::round(steps)) > 1e-6) {
        return OutOfRange("the step must be a multiple of 10 kHz, 10 kHz to 240 MHz");
    }
    units = static_cast<int>(std::round(steps));
    return {};
}

ScpiError DwellSeconds(const Parameter& param, double& seconds) {
    if (IsWord(param, "MINimum")) {
        seconds = 0.0;
        return {};
    }
    if (IsWord(param, "DEFault")) {
        seconds = kReset.dwellSeconds;
        return {};
    }
    if (IsWord(param, "MAXimum")) {
        seconds = MAX_DWELL_SECONDS;
        return {};
    }
    if (ScpiError error = ReadSeconds(param, seconds)) return error;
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
    khz = hertz / 1000.0;
    if (!(khz >= planning::REFERENCE_MIN_KHZ && khz <= planning::REFERENCE_MAX_KHZ)) {
        return OutOfRange("the reference must be 5 MHz to 27 MHz");
    }
    return {};
}

// The query's answer: the setting, or its MINimum, MAXimum or DEFault when
// asked; `reset` is what *RST sets, when it sets anything.
ScpiError LimitQuery(const ProgramUnit& unit, const std::string& current, const std::string& least,
                     const std::string& most, const std::optional<std::string>& reset,
                     std::string& answer) {
    if (unit.params.size() > 1) return {PARAMETER_NOT_ALLOWED, "one of MIN, MAX and DEF at most"};
    if (unit.params.empty()) {
        answer = current;
    } else if (IsWord(unit.params[0], "MINimum")) {
        answer = least;
    } else if (IsWord(unit.params[0], "MAXimum")) {
        answer = most;
    } else if (IsWord(unit.params[0], "DEFault")) {
        if (!reset) return NoDefault("this setting");
        answer = *reset;
    } else {
        return {ILLEGAL_PARAMETER_VALUE, "a query takes MIN, MAX or DEF only"};
    }
    return {};
}

ScpiError NoParameters(const ProgramUnit& unit) {
    if (!unit.params.empty()) return {PARAMETER_NOT_ALLOWED, {}};
    return {};
}

ScpiError OneParameter(const ProgramUnit& unit) {
    if (unit.params.empty()) return {MISSING_PARAMETER, {}};
    if (unit.params.size() > 1) return {PARAMETER_NOT_ALLOWED, "one parameter only"};
    return {};
}

ScpiError NotWhileSweeping(const ChipView& chip) {
    if (chip.sweeping) return {SETTINGS_CONFLICT, "a sweep is running; ABORt it first"};
    return {};
}

// IEEE 488.2 fields may hold no comma or semicolon.
std::string IdnField(const std::string& text) {
    std::string field;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        field += (c == ',' || c == ';' || byte < 0x20 || byte >= 0x7f) ? '_' : c;
    }
    return field.empty() ? "0" : field;
}

ScpiError Register(const ProgramUnit& unit, int& reg, int ignoredBits) {
    if (ScpiError error = OneParameter(unit)) return error;
    double value = 0.0;
    if (ScpiError error = ReadInteger(unit.params[0], value)) return error;
    if (!(value >= 0.0 && value <= 255.0)) return OutOfRange("a register takes 0 to 255");
    reg = static_cast<int>(value) & ~ignoredBits;
    return {};
}

struct Outcome {
    ScpiError error;
    Action action;
};

Outcome Frequency(const ProgramUnit& unit, InstrumentSettings& settings, const ChipView& chip,
                  std::string& answer) {
    Outcome out;
    if (unit.query) {
        out.error =
            LimitQuery(unit, chip.requested ? Hz(*chip.requested) : NOT_A_NUMBER,
                       Hz(core::SLIDER_MINIMUM), Hz(core::SLIDER_MAXIMUM), std::nullopt, answer);
        return out;
    }
    if ((out.error = OneParameter(unit))) return out;
    const Parameter& param = unit.params[0];
    int value = 0;
    if (IsWord(param, "UP") || IsWord(param, "DOWN")) {
        if (!chip.requested) {
            out.error = {SETTINGS_CONFLICT, "UP and DOWN need a frequency set first"};
            return out;
        }
        value = *chip.requested + (IsWord(param, "UP") ? settings.stepUnits : -settings.stepUnits);
        if (value < core::SLIDER_MINIMUM || value > core::SLIDER_MAXIMUM) {
            out.error = OutOfRange("the step leads outside 60 MHz to 300 MHz");
            return out;
        }
    } else if ((out.error = FrequencyUnits(param, value, std::nullopt))) {
        return out;
    }
    if ((out.error = NotWhileSweeping(chip))) return out;
    out.action.kind = Action::Kind::Load;
    out.action.sliderValue = value;
    return out;
}

Outcome Execute(Command command, const ProgramUnit& unit, StatusRegisters& status,
                InstrumentSettings& settings, const ChipView& chip, std::string& answer) {
    Outcome out;
    ScpiError& error = out.error;
    Action& action = out.action;
    const bool query = unit.query;
    switch (command) {
        case Command::Unknown:
            break;
        case Command::Idn:
            if (!(error = NoParameters(unit))) {
                answer = "ics307-tune,ICS307-2," + IdnField(chip.portName) + "," +
                         IdnField(chip.version);
            }
            break;
        case Command::Rst:
            if (!(error = NoParameters(unit))) {
                // The settings go back to their defaults and a sweep stops;
                // nothing is sent, so the chip keeps its frequency.
                settings = InstrumentSettings{};
                action.kind = Action::Kind::AbortSweep;
            }
            break;
        case Command::Cls:
            if (!(error = NoParameters(unit))) {
                status.clear();
                status.operationCompletePending = false;
            }
            break;
        case Command::Ese:
            if (query) {
                if (!(error = NoParameters(unit))) answer = std::to_string(status.eventEnable);
            } else {
                error = Register(unit, status.eventEnable, 0);
            }
            break;
        case Command::Esr:
            if (!(error = NoParameters(unit))) answer = std::to_string(status.takeEventStatus());
            break;
        case Command::Opc:
            if ((error = NoParameters(unit))) break;
            if (query) {
                action.kind = Action::Kind::WaitForOperations;
                action.answerAfterWait = "1";
            } else if (chip.sweeping) {
                status.operationCompletePending = true;
            } else {
                status.setOperationComplete();
            }
            break;
        case Command::Sre:
            if (query) {
                if (!(error = NoParameters(unit))) answer = std::to_string(status.serviceEnable);
            } else {
                error = Register(unit, status.serviceEnable, StatusRegisters::SERVICE_REQUEST_BIT);
            }
            break;
        case Command::Stb:
            if (!(error = NoParameters(unit))) answer = std::to_string(status.statusByte());
            break;
        case Command::Tst:
            // Nothing in the instrument can test itself without sending.
            if (!(error = NoParameters(unit))) answer = "0";
            break;
        case Command::Wai:
            if (!(error = NoParameters(unit))) action.kind = Action::Kind::WaitForOperations;
            break;
        case Command::Frequency:
            return Frequency(unit, settings, chip, answer);
        case Command::FrequencyStep:
        case Command::SweepStep: {
            const bool sweep = command == Command::SweepStep;
            int& step = sweep ? settings.sweepStepUnits : settings.stepUnits;
            const int reset = sweep ? kReset.sweepStepUnits : kReset.stepUnits;
            if (query) {
                error = LimitQuery(unit, Hz(step), Hz(1), Hz(MAX_STEP_UNITS), Hz(reset), answer);
                break;
            }
            int value = 0;
            if ((error = OneParameter(unit)) || (error = StepUnits(unit.params[0], value, reset))) {
                break;
            }
            if (command == Command::SweepStep && (error = NotWhileSweeping(chip))) break;
            step = value;
            break;
        }
        case Command::FrequencyMode:
            if (query) {
                if (!(error = NoParameters(unit))) answer = settings.sweepMode ? "SWE" : "CW";
                break;
            }
            if ((error = OneParameter(unit))) break;
            if (IsWord(unit.params[0], "CW") || IsWord(unit.params[0], "FIXed")) {
                if (!(error = NotWhileSweeping(chip))) settings.sweepMode = false;
            } else if (IsWord(unit.params[0], "SWEep")) {
                if (!(error = NotWhileSweeping(chip))) settings.sweepMode = true;
            } else if (unit.params[0].kind == Parameter::Kind::Word) {
                error = {ILLEGAL_PARAMETER_VALUE, "the mode is CW or SWEep"};
            } else {
                error = {DATA_TYPE_ERROR, "the mode is CW or SWEep"};
            }
            break;
        case Command::FrequencyStart:
        case Command::FrequencyStop: {
            const bool start = command == Command::FrequencyStart;
            int& end = start ? settings.startValue : settings.stopValue;
            const int reset = start ? kReset.startValue : kReset.stopValue;
            if (query) {
                error = LimitQuery(unit, Hz(end), Hz(core::SLIDER_MINIMUM),
                                   Hz(core::SLIDER_MAXIMUM), Hz(reset), answer);
                break;
            }
            int value = 0;
            if ((error = OneParameter(unit)) ||
                (error = FrequencyUnits(unit.params[0], value, reset)) ||
                (error = NotWhileSweeping(chip))) {
                break;
            }
            end = value;
            break;
        }
        case Command::SweepDwell:
            if (query) {
                error = LimitQuery(unit, NumberAnswer(settings.dwellSeconds), "0",
                                   NumberAnswer(MAX_DWELL_SECONDS),
                                   NumberAnswer(kReset.dwellSeconds), answer);
                break;
            }
            double seconds;
            if ((error = OneParameter(unit)) || (error = DwellSeconds(unit.params[0], seconds)) ||
                (error = NotWhileSweeping(chip))) {
                break;
            }
            settings.dwellSeconds = seconds;
            break;
        case Command::ReferenceFrequency: {
            if (query) {
                error = LimitQuery(unit, NumberAnswer(chip.referenceKhz * 1000.0),
                                   NumberAnswer(planning::REFERENCE_MIN_KHZ * 1000.0),
                                   NumberAnswer(planning::REFERENCE_MAX_KHZ * 1000.0), std::nullopt,
                                   answer);
                break;
            }
            // A sweep under way keeps the reference it started with.
            double khz = 0.0;
            if ((error = OneParameter(unit)) || (error = ReferenceKhz(unit.params[0], khz)) ||
                (error = NotWhileSweeping(chip))) {
                break;
            }
            action.kind = Action::Kind::SetReference;
            action.referenceKhz = khz;
            break;
        }
        case Command::Initiate:
            if ((error = NoParameters(unit))) break;
            if (chip.sweeping) {
                error = {INIT_IGNORED, "a sweep is running"};
            } else if (!settings.sweepMode) {
                error = {SETTINGS_CONFLICT, "INITiate sweeps; set FREQuency:MODE SWEep first"};
            } else {
                action.kind = Action::Kind::StartSweep;
                action.sweep = {settings.startValue, settings.stopValue, settings.sweepStepUnits,
                                settings.dwellSeconds * 1000.0};
            }
            break;
        case Command::Abort:
            if (!(error = NoParameters(unit))) action.kind = Action::Kind::AbortSweep;
            break;
        case Command::ChipClk1:
        case Command::ChipOffset:
        case Command::ChipClk2:
        case Command::ChipVco:
        case Command::ChipDivider:
        case Command::ChipBytes:
        case Command::ChipSent: {
            if ((error = NoParameters(unit))) break;
            if (!chip.requested) {
                error = {DATA_STALE, "nothing has been loaded yet"};
                break;
            }
            const core::CyclePlan plan = core::PlanCycle(*chip.requested, chip.referenceKhz);
            // What the dividers really make of the request, at the reference
            // the session plans with, and how far that is from the request.
            if (command == Command::ChipClk1) answer = NumberAnswer(plan.clk1OutKhz * 1000.0);
            if (command == Command::ChipOffset) answer = NumberAnswer(plan.clk1ErrorPpm);
            if (command == Command::ChipClk2)
                answer = NumberAnswer(std::round(plan.clk2Khz * 10) * 100);
            if (command == Command::ChipVco) answer = NumberAnswer(plan.choice.vco * 1000.0);
            if (command == Command::ChipDivider) {
                answer = std::to_string(plan.choice.rdw) + "," + std::to_string(plan.choice.vdw);
            }
            if (command == Command::ChipBytes) {
                const auto& b = plan.word.bytes;
                answer =
                    std::to_string(b[0]) + "," + std::to_string(b[1]) + "," + std::to_string(b[2]);
            }
            if (command == Command::ChipSent) answer = chip.loaded && chip.sent ? "1" : "0";
            break;
        }
        case Command::DemoClk1:
            if ((error = NoParameters(unit))) break;
            if (!chip.demo) {
                error = {HARDWARE_MISSING, "the port is not the demo chip"};
            } else {
                answer = chip.demoClk1Khz ? NumberAnswer(*chip.demoClk1Khz * 1000.0) : NOT_A_NUMBER;
            }
            break;
        case Command::SystemError:
            if (!(error = NoParameters(unit))) answer = ErrorEntry(status.next());
            break;
        case Command::SystemErrorCount:
            if (!(error = NoParameters(unit))) answer = std::to_string(status.count());
            break;
        case Command::SystemVersion:
            if (!(error = NoParameters(unit))) answer = "1999.0";
            break;
    }
    return out;
}

std::string HeaderText(const ProgramUnit& unit) {
    std::string text;
    for (const std::string& node : unit.nodes) text += (text.empty() ? "" : ":") + node;
    return text + (unit.query ? "?" : "");
}

}  // namespace

Action ExecuteUnit(const ProgramUnit& unit, StatusRegisters& status, InstrumentSettings& settings,
                   const ChipView& chip, std::string& answer) {
    answer.clear();
    if (unit.error) {
        status.report(unit.error);
        return {};
    }
    const CommandMatch match = FindCommand(unit.nodes, unit.common);
    if (match.command == Command::Unknown || (unit.query && !match.hasQueryForm) ||
        (!unit.query && !match.hasCommandForm)) {
        status.report({UNDEFINED_HEADER, HeaderText(unit)});
        return {};
    }
    if (match.suffixOutOfRange) {
        status.report({HEADER_SUFFIX_OUT_OF_RANGE,
                       HeaderText(unit) + ": each node has one instance, suffix 1"});
        return {};
    }
    Outcome out = Execute(match.command, unit, status, settings, chip, answer);
    if (out.error) {
        status.report(out.error);
        answer.clear();
        return {};
    }
    return out.action;
}

}  // namespace server
