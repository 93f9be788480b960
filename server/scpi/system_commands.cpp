// The SYSTem subsystem: the error queue and the SCPI version.

#include "server/scpi/command_rules.h"
#include "server/scpi/command_table.h"

namespace server {

namespace {

ScpiError NextError(CommandContext& c) {
    if (ScpiError error = NoParameters(c.unit)) return error;
    c.answer = ErrorEntry(c.status.next());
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

constexpr CommandRow kRows[] = {
    {"SYSTem:ERRor:[NEXT]", nullptr, NextError, OWN_STATE},
    {"SYSTem:ERRor:COUNt", nullptr, ErrorCount, OWN_STATE},
    {"SYSTem:VERSion", nullptr, Version, OWN_STATE},
};

}  // namespace

std::span<const CommandRow> SystemCommandRows() { return kRows; }

}  // namespace server
