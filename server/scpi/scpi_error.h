#pragma once

#include <string>

// The SCPI error numbers the instrument reports, with the standard's texts.
// An entry of the error queue reads like -222,"Data out of range", with a
// detail after a ";" where one helps: -240,"Hardware error;<why>".

namespace server {

enum ScpiCode : int {
    NO_ERROR = 0,
    COMMAND_ERROR = -100,
    SYNTAX_ERROR = -102,
    DATA_TYPE_ERROR = -104,
    PARAMETER_NOT_ALLOWED = -108,
    MISSING_PARAMETER = -109,
    PROGRAM_MNEMONIC_TOO_LONG = -112,
    UNDEFINED_HEADER = -113,
    HEADER_SUFFIX_OUT_OF_RANGE = -114,
    INVALID_SUFFIX = -131,
    SUFFIX_NOT_ALLOWED = -138,
    COMMAND_PROTECTED = -203,
    INIT_IGNORED = -213,
    SETTINGS_CONFLICT = -221,
    DATA_OUT_OF_RANGE = -222,
    TOO_MUCH_DATA = -223,
    ILLEGAL_PARAMETER_VALUE = -224,
    DATA_STALE = -230,
    HARDWARE_ERROR = -240,
    HARDWARE_MISSING = -241,
    QUEUE_OVERFLOW = -350,
    QUERY_INTERRUPTED = -410,
};

struct ScpiError {
    int code = NO_ERROR;
    std::string detail;  // may be empty

    explicit operator bool() const { return code != NO_ERROR; }
};

// The standard's text for the number, e.g. "Data out of range".
std::string ErrorText(int code);

// The queue entry as SYSTem:ERRor? answers it: the number, a comma and the
// text with its detail as a quoted string (quotes inside doubled).
std::string ErrorEntry(const ScpiError& error);

}  // namespace server
