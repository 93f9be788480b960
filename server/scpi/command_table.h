#pragma once

#include <span>
#include <string>

#include "server/scpi/instrument.h"
#include "server/scpi/scpi_error.h"
#include "server/scpi/scpi_message.h"
#include "server/scpi/status_registers.h"

// The instrument's commands as one table: a row for each header, with the
// function that carries out its command form and the one that answers its
// query form. A command is added by adding its row, beside the small
// function that does it, to the group it belongs to; the header matching,
// the checks every command shares and the lock are the table's, not the
// command's.

namespace server {

// What a handler works on: the unit, this client's status, the settings
// every client shares and what it sees of the chip. Its answer goes to
// `answer`, what is left for the front end (a load, a wait, a sweep) to
// `action`; an error it returns is queued and drops both.
struct CommandContext {
    const ProgramUnit& unit;
    StatusRegisters& status;
    InstrumentSettings& settings;
    const ChipView& chip;
    std::string& answer;
    Action& action;
};

using CommandHandler = ScpiError (*)(CommandContext&);

struct CommandRow {
    // As the manual writes it: nodes separated by ":", optional ones in
    // brackets, alternatives separated by "|"; common ones as "*IDN".
    const char* header;
    CommandHandler command;  // null when the header has no command form
    CommandHandler query;    // null when it has no query form
    // The command form changes what every client shares (a setting, the
    // chip, a sweep): while another client holds the lock, it is refused.
    bool changesState;
};

inline constexpr bool CHANGES_STATE = true;
inline constexpr bool OWN_STATE = false;

// Each group's rows, in the order the manual lists them.
std::span<const CommandRow> CommonCommandRows();
std::span<const CommandRow> SourceCommandRows();
std::span<const CommandRow> ChipCommandRows();
std::span<const CommandRow> SystemCommandRows();

}  // namespace server
