// The SYSTem subsystem: the error queue, the SCPI version and the preset.

#include "server/scpi/command_rules.h"
#include "server/scpi/command_table.h"

namespace server {

namespace {

ScpiError NextError(CommandContext& c) {
    if (ScpiError error = NoParameters(c.unit)) return error;
    c.answer = ErrorEntry(c.status.next());
    return {};
}

// Every error waiting, oldest first, in one answer; the queue is emptied.
ScpiError AllErrors(CommandContext& c) {
    if (ScpiError error = NoParameters(c.unit)) return error;
    c.answer = ErrorEntry(c.status.next());
    while (c.status.count() > 0) c.answer += "," + ErrorEntry(c.status.next());
    return {};
}

ScpiError ErrorCount(CommandContext& c) {
    if (ScpiError error = NoParameters(c.unit)) return error;
    c.answer = std::to_string(c.status.count());
    return {};
}

ScpiError Version(CommandContext& c) {
    if (ScpiError error = NoParameters(c.unit)) return error;
    c.answer = "1999.0";
    return {};
}

// *RST's settings, as SCPI has it: the settings to their defaults and a
// sweep stopped; the status registers and the error queue stay.
ScpiError Preset(CommandContext& c) {
    if (ScpiError error = NoParameters(c.unit)) return error;
    c.settings = InstrumentSettings{};
    c.action.kind = Action::Kind::AbortSweep;
    return {};
}

constexpr CommandRow kRows[] = {
    {"SYSTem:ERRor:[NEXT]", nullptr, NextError, OWN_STATE},
    {"SYSTem:ERRor:ALL", nullptr, AllErrors, OWN_STATE},
    {"SYSTem:ERRor:COUNt", nullptr, ErrorCount, OWN_STATE},
    {"SYSTem:VERSion", nullptr, Version, OWN_STATE},
    {"SYSTem:PRESet", Preset, nullptr, CHANGES_STATE},
};

}  // namespace

std::span<const CommandRow> SystemCommandRows() { return kRows; }

}  // namespace server
