/*
 * Runs one parsed program unit against a client's status and the shared settings, and derives the
 * instrument's identity from the *IDN? handler itself. ExecuteUnit checks in this order: parse
 * error, then unknown header or form, then suffix, then lock. The first failure is reported to the
 * status registers, and an empty Action is returned.
 */
#include "server/scpi/instrument.h"

#include "server/scpi/command_table.h"
#include "server/scpi/command_tree.h"

namespace server {

namespace {

std::string HeaderText(const ProgramUnit& unit) {
    std::string text;
    // Rebuilds the header for error text: the nodes "SOUR" and "FREQ" of a query give
    // "SOUR:FREQ?".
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
    const CommandHandler handler =
        match.row ? (unit.query ? match.row->query : match.row->command) : nullptr;
    // A known header without a function for the form asked, such as *RST?, is also reported as an
    // undefined header.
    if (!handler) {
        status.report({UNDEFINED_HEADER, HeaderText(unit)});
        return {};
    }
    if (match.suffixOutOfRange) {
        status.report({HEADER_SUFFIX_OUT_OF_RANGE,
                       HeaderText(unit) + ": each node has one instance, suffix 1"});
        return {};
    }
    // Queries and OWN_STATE rows pass whoever holds the lock. A changing command is refused while
    // another client holds the lock, or once chip.lockLost names a reason.
    if (!unit.query && match.row->changesState && chip.locked && !chip.lockHeldHere) {
        status.report({COMMAND_PROTECTED, "locked by " + chip.lockHolderName()});
        return {};
    }
    if (!unit.query && match.row->changesState && !chip.lockLost.empty()) {
        status.report({COMMAND_PROTECTED, chip.lockLost});
        return {};
    }
    Action action;
    CommandContext context{unit, status, settings, chip, answer, action};
    if (ScpiError error = handler(context)) {
        status.report(error);
        // A failing handler may have written part of an answer, so it is cleared to leave only the
        // error.
        answer.clear();
        return {};
    }
    return action;
}

// *IDN?'s own answer, split: so the pages and the announcement can never name
// the instrument otherwise than *IDN? does.
Identity InstrumentIdentity(const std::string& portName, const std::string& version) {
    ProgramUnit unit;
    unit.common = true;
    unit.query = true;
    unit.nodes = {"*IDN"};
    StatusRegisters status;
    InstrumentSettings settings;
    ChipView chip;
    chip.portName = portName;
    chip.version = version;
    std::string answer;
    ExecuteUnit(unit, status, settings, chip, answer);
    std::string fields[4];
    std::size_t field = 0;
    for (const char c : answer) {
        // Only the first three commas split fields, so any later comma would stay in the fourth
        // field.
        if (c == ',' && field < 3) {
            ++field;
        } else {
            fields[field] += c;
        }
    }
    return {fields[0], fields[1], fields[2], fields[3]};
}

}  // namespace server
