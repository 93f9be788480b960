/*
 * Holds the checks and answers that many command handlers share. Each check returns an empty
 * ScpiError when it passes, so a handler can test it in an if statement and return it unchanged.
 */
#include "server/scpi/command_rules.h"

#include "server/scpi/scpi_values.h"

namespace server {

namespace {

// One slider unit is 10 kHz, so Hz(150) answers NumberAnswer(1500000.0).
constexpr double kHzPerUnit = 10000.0;

}  // namespace

std::string Hz(int units) { return NumberAnswer(units * kHzPerUnit); }

ScpiError OutOfRange(std::string detail) { return {DATA_OUT_OF_RANGE, std::move(detail)}; }

ScpiError NoDefault(const char* what) {
    return {ILLEGAL_PARAMETER_VALUE, std::string(what) + " has no *RST value, so no DEFault"};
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

ScpiError LimitQuery(const ProgramUnit& unit, const std::string& current, const std::string& least,
                     const std::string& most, const std::optional<std::string>& reset,
                     std::string& answer) {
    // Only a single MIN, MAX or DEF word is read. A bare query answers the current value. DEF on a
    // setting with no *RST value is refused through NoDefault, which names it only as "this
    // setting".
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

}  // namespace server
