#pragma once

#include <optional>
#include <string>

#include "server/scpi/instrument.h"
#include "server/scpi/scpi_error.h"
#include "server/scpi/scpi_message.h"

// What the commands' handlers share: how many parameters a unit may have,
// the answer of a query that takes MIN, MAX and DEF, and the errors several
// of them give alike.

namespace server {

// The settings as *RST leaves them: what DEFault means.
inline const InstrumentSettings RESET_SETTINGS{};

// Slider units (10 kHz steps) as a frequency answer in hertz.
std::string Hz(int units);

ScpiError OutOfRange(std::string detail);
// DEFault where a setting has no *RST value to take.
ScpiError NoDefault(const char* what);

ScpiError NoParameters(const ProgramUnit& unit);
ScpiError OneParameter(const ProgramUnit& unit);
ScpiError NotWhileSweeping(const ChipView& chip);

// The query's answer: the setting, or its MINimum, MAXimum or DEFault when
// asked; `reset` is what *RST sets, when it sets anything.
ScpiError LimitQuery(const ProgramUnit& unit, const std::string& current, const std::string& least,
                     const std::string& most, const std::optional<std::string>& reset,
                     std::string& answer);

}  // namespace server
