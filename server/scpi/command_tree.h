#pragma once

#include <string>
#include <vector>

// The instrument's commands and the headers that name them. A header matches
// a command when each of its mnemonics is the short form (the capitals of
// "FREQuency": FREQ) or the long form (FREQUENCY) of the command's node in
// turn, in any case, with the nodes in brackets left out or given. As every
// node of the tree has one instance, its numeric suffix may be 1, as drivers
// for instruments of several channels write it (SOURce1:FREQuency), and no
// other number: a node that names a number itself (CLK1) takes none.

namespace server {

enum class Command {
    Unknown,
    // IEEE 488.2 common commands
    Idn,
    Rst,
    Cls,
    Ese,
    Esr,
    Opc,
    Sre,
    Stb,
    Tst,
    Wai,
    // the instrument's tree
    Frequency,
    FrequencyStep,
    FrequencyMode,
    FrequencyStart,
    FrequencyStop,
    SweepStep,
    SweepDwell,
    ReferenceFrequency,
    Initiate,
    Abort,
    ChipClk1,
    ChipOffset,
    ChipClk2,
    ChipVco,
    ChipDivider,
    ChipBytes,
    ChipSent,
    DemoClk1,
    SystemError,
    SystemErrorCount,
    SystemVersion,
};

struct CommandMatch {
    Command command = Command::Unknown;
    bool hasCommandForm = false;
    bool hasQueryForm = false;
    // The header names the command only with a numeric suffix other than 1.
    bool suffixOutOfRange = false;
};

// The command that the header's nodes name; Command::Unknown when none.
// `common` headers are single nodes such as "*IDN".
CommandMatch FindCommand(const std::vector<std::string>& nodes, bool common);

// The tree as the manual lists it, one header per line, for documentation
// and the fuzzer's dictionary.
std::vector<std::string> CommandHeaders();

}  // namespace server
