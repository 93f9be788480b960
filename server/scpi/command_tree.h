#pragma once

#include <string>
#include <vector>

#include "server/scpi/command_table.h"

// The headers that name the instrument's commands. A header matches a row
// when each of its mnemonics is the short form (the capitals of
// "FREQuency": FREQ) or the long form (FREQUENCY) of the row's node in turn,
// in any case, with the nodes in brackets left out or given. As every node
// of the tree has one instance, its numeric suffix may be 1, as drivers for
// instruments of several channels write it (SOURce1:FREQuency), and no
// other number: a node that names a number itself (CLK1) takes none.

namespace server {

struct CommandMatch {
    const CommandRow* row = nullptr;  // null when no row matches
    // The header names the command only with a numeric suffix other than 1.
    bool suffixOutOfRange = false;
};

// The row that the header's nodes name. `common` headers are single nodes
// such as "*IDN".
CommandMatch FindCommand(const std::vector<std::string>& nodes, bool common);

// The tree as the manual lists it, one header per line, for documentation
// and the fuzzer's dictionary.
std::vector<std::string> CommandHeaders();

}  // namespace server
