#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/scpi_error.h"

// Reading one program message (a line without its line feed) into its units,
// as IEEE 488.2 and SCPI-1999 write them: units separated by ";", a header
// of mnemonics separated by ":" (or a common header "*IDN"), "?" for a query,
// and parameters separated by "," after white space. A unit whose header has
// no leading ":" continues the header path of the unit before it: after
// "FREQ:STAR 1MHZ", "STOP 2MHZ" is "FREQ:STOP 2MHZ". Plain C++, so that a
// fuzzer can drive it without an event loop.

namespace server {

struct Parameter {
    enum class Kind {
        Number,  // decimal (NR1, NR2, NR3) or #H / #Q / #B, with its suffix
        Word,    // character data such as MIN or SWEep, upper-cased
        String,  // '...' or "...", quotes undoubled
    };
    Kind kind = Kind::Number;
    double number = 0.0;
    std::string suffix;  // upper-cased; empty when there is none
    std::string text;    // the word or the string
};

struct ProgramUnit {
    bool common = false;             // "*IDN?" and its kind
    bool query = false;              // ends in "?"
    std::vector<std::string> nodes;  // upper-cased, the header path applied
    std::vector<Parameter> params;
    // A unit that could not be read: this error, and no unit after it in
    // the message is carried out.
    ScpiError error;
};

std::vector<ProgramUnit> ParseMessage(std::string_view message);

}  // namespace server
