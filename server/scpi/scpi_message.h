#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "server/scpi/scpi_error.h"

// Reading one program message (a line without its line feed) into its units,
// as IEEE 488.2 and SCPI-1999 write them: units separated by ";", a header
// of mnemonics separated by ":" (or a common header "*IDN"), "?" for a query,
// and parameters separated by "," after white space. A unit whose header has
// no leading ":" continues the header path of the unit before it: after
// "FREQ:STAR 1MHZ", "STOP 2MHZ" is "FREQ:STOP 2MHZ". Plain C++, so that a
// fuzzer can drive it without an event loop.
//
// A unit is read only when it is about to be carried out, and let go before
// the next: what a message holds is the message once, the header path of
// the unit before (a few short mnemonics) and one unit, however many units
// it has and however they repeat its path.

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

// The longest mnemonic IEEE 488.2 allows in a header, a numeric suffix
// included; a longer one is -112.
inline constexpr std::size_t MAX_MNEMONIC_LENGTH = 12;
// More parameters than any command takes, with room to spare; a unit with
// more is -108 and ends its message.
inline constexpr std::size_t MAX_PARAMETERS = 8;

// The units of one message, one at a time.
class MessageUnits {
public:
    MessageUnits() = default;  // a message with no units
    explicit MessageUnits(std::string message);

    // The next unit; nothing once the message is done, or after a unit that
    // could not be read.
    std::optional<ProgramUnit> next();

private:
    std::string message_;
    std::size_t pos_ = 0;
    bool done_ = true;
    std::vector<std::string> path_;  // the header path the next unit continues
};

// Nothing is read until next() asks for the first unit.
MessageUnits ParseMessage(std::string message);

}  // namespace server
