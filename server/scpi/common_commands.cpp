// The IEEE 488.2 common commands.

#include "server/scpi/command_rules.h"
#include "server/scpi/command_table.h"
#include "server/scpi/scpi_values.h"

namespace server {

namespace {

// IEEE 488.2 fields may hold no comma or semicolon.
std::string IdnField(const std::string& text) {
    // Commas, semicolons, control bytes and bytes from 0x7f up become '_', so "COM3,x" gives
    // "COM3_x" and an empty text gives "0". This keeps *IDN? at four comma-separated fields, which
    // InstrumentIdentity splits apart again.
    std::string field;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        field += (c == ',' || c == ';' || byte < 0x20 || byte >= 0x7f) ? '_' : c;
    }
    return field.empty() ? "0" : field;
}

ScpiError SetRegister(const ProgramUnit& unit, int& reg, int ignoredBits) {
    if (ScpiError error = OneParameter(unit)) return error;
    double value = 0.0;
    if (ScpiError error = ReadInteger(unit.params[0], value)) return error;
    // The range test is written negated so that a NaN would be refused too.
    if (!(value >= 0.0 && value <= 255.0)) return OutOfRange("a register takes 0 to 255");
    // The ignored bits are dropped after the range check without raising an error. *SRE therefore
    // stores what was sent minus the service-request bit.
    reg = static_cast<int>(value) & ~ignoredBits;
    return {};
}

ScpiError AnswerNumber(CommandContext& c, int value) {
    if (ScpiError error = NoParameters(c.unit)) return error;
    c.answer = std::to_string(value);
    return {};
}

ScpiError Identify(CommandContext& c) {
    if (ScpiError error = NoParameters(c.unit)) return error;
    c.answer = "ics307-tune,ICS307-2," + IdnField(c.chip.portName) + "," + IdnField(c.chip.version);
    return {};
}

// The settings go back to their defaults and a sweep stops; nothing is
// sent, so the chip keeps its frequency.
ScpiError Reset(CommandContext& c) {
    if (ScpiError error = NoParameters(c.unit)) return error;
    // Only the shared settings are replaced; this client's status registers and enables stay as
    // they are.
    c.settings = InstrumentSettings{};
    // The sweep is stopped by the front end acting on the returned Action, not here.
    c.action.kind = Action::Kind::AbortSweep;
    return {};
}

ScpiError ClearStatus(CommandContext& c) {
    if (ScpiError error = NoParameters(c.unit)) return error;
    c.status.clear();
    // Besides clear(), an *OPC given during a sweep that is still pending is forgotten.
    c.status.operationCompletePending = false;
    return {};
}

ScpiError SetEventEnable(CommandContext& c) { return SetRegister(c.unit, c.status.eventEnable, 0); }
ScpiError EventEnable(CommandContext& c) { return AnswerNumber(c, c.status.eventEnable); }

ScpiError EventStatus(CommandContext& c) {
    if (ScpiError error = NoParameters(c.unit)) return error;
    c.answer = std::to_string(c.status.takeEventStatus());
    return {};
}

ScpiError OperationComplete(CommandContext& c) {
    if (ScpiError error = NoParameters(c.unit)) return error;
    // During a sweep, the operation-complete bit is only marked pending. With no sweep running
    // there is nothing to wait for, so it is set at once.
    if (c.chip.sweeping) {
        c.status.operationCompletePending = true;
    } else {
        c.status.setOperationComplete();
    }
    return {};
}

ScpiError OperationCompleteQuery(CommandContext& c) {
    if (ScpiError error = NoParameters(c.unit)) return error;
    // Nothing is answered now. The front end waits for operations to end, then answers with the
    // "1" held in answerAfterWait.
    c.action.kind = Action::Kind::WaitForOperations;
    c.action.answerAfterWait = "1";
    return {};
}

ScpiError SetServiceEnable(CommandContext& c) {
    // The service-request bit is passed as ignored, so *SRE can never enable it.
    return SetRegister(c.unit, c.status.serviceEnable, StatusRegisters::SERVICE_REQUEST_BIT);
}
ScpiError ServiceEnable(CommandContext& c) { return AnswerNumber(c, c.status.serviceEnable); }

ScpiError StatusByte(CommandContext& c) { return AnswerNumber(c, c.status.statusByte()); }

// Nothing in the instrument can test itself without sending.
ScpiError SelfTest(CommandContext& c) { return AnswerNumber(c, 0); }

ScpiError Wait(CommandContext& c) {
    if (ScpiError error = NoParameters(c.unit)) return error;
    // Asks the front end for the same wait as *OPC?, with nothing to answer after it.
    c.action.kind = Action::Kind::WaitForOperations;
    return {};
}

// Every row here is OWN_STATE except *RST. It is the only common command that changes what all
// clients share, so it is refused while another client holds the lock.
constexpr CommandRow kRows[] = {
    {"*IDN", nullptr, Identify, OWN_STATE},
    {"*RST", Reset, nullptr, CHANGES_STATE},
    {"*CLS", ClearStatus, nullptr, OWN_STATE},
    {"*ESE", SetEventEnable, EventEnable, OWN_STATE},
    {"*ESR", nullptr, EventStatus, OWN_STATE},
    {"*OPC", OperationComplete, OperationCompleteQuery, OWN_STATE},
    {"*SRE", SetServiceEnable, ServiceEnable, OWN_STATE},
    {"*STB", nullptr, StatusByte, OWN_STATE},
    {"*TST", nullptr, SelfTest, OWN_STATE},
    {"*WAI", Wait, nullptr, OWN_STATE},
};

}  // namespace

std::span<const CommandRow> CommonCommandRows() { return kRows; }

}  // namespace server
