// The SYSTem subsystem: the error queue, the SCPI version and the lock.

#include "server/scpi/command_rules.h"
#include "server/scpi/command_table.h"
#include "server/scpi/scpi_values.h"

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

ScpiError RequestLock(CommandContext& c) {
    if (ScpiError error = NoParameters(c.unit)) return error;
    c.action.kind = Action::Kind::LockRequest;
    return {};
}

// Another client's lock is not this one's to give back: the row's flag
// refuses that with -203; with no holder there is nothing to do.
ScpiError ReleaseLock(CommandContext& c) {
    if (ScpiError error = NoParameters(c.unit)) return error;
    c.action.kind = Action::Kind::LockRelease;
    return {};
}

// The holder as a string, "" when no one holds it.
ScpiError LockOwner(CommandContext& c) {
    if (ScpiError error = NoParameters(c.unit)) return error;
    c.answer = StringAnswer(c.chip.lockHolderName());
    return {};
}

constexpr CommandRow kRows[] = {
    {"SYSTem:ERRor:[NEXT]", nullptr, NextError, OWN_STATE},
    {"SYSTem:ERRor:COUNt", nullptr, ErrorCount, OWN_STATE},
    {"SYSTem:VERSion", nullptr, Version, OWN_STATE},
    {"SYSTem:LOCK:[REQuest]", nullptr, RequestLock, OWN_STATE},
    {"SYSTem:LOCK:RELease", ReleaseLock, nullptr, CHANGES_STATE},
    {"SYSTem:LOCK:OWNer", nullptr, LockOwner, OWN_STATE},
};

}  // namespace

std::span<const CommandRow> SystemCommandRows() { return kRows; }

}  // namespace server
