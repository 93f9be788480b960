/*
 * Maps each SCPI error number the instrument uses to its text, and builds the error queue entry
 * from a number and its detail. Any number not listed falls back to the text "Error". The entry
 * runs the text through StringAnswer, so quotes inside the detail are doubled and a line break in
 * it becomes a space.
 */
#include "server/scpi/scpi_error.h"

#include "server/scpi/scpi_values.h"

namespace server {

std::string ErrorText(int code) {
    switch (code) {
        case NO_ERROR:
            return "No error";
        case COMMAND_ERROR:
            return "Command error";
        case SYNTAX_ERROR:
            return "Syntax error";
        case DATA_TYPE_ERROR:
            return "Data type error";
        case PARAMETER_NOT_ALLOWED:
            return "Parameter not allowed";
        case MISSING_PARAMETER:
            return "Missing parameter";
        case PROGRAM_MNEMONIC_TOO_LONG:
            return "Program mnemonic too long";
        case UNDEFINED_HEADER:
            return "Undefined header";
        case HEADER_SUFFIX_OUT_OF_RANGE:
            return "Header suffix out of range";
        case INVALID_SUFFIX:
            return "Invalid suffix";
        case SUFFIX_NOT_ALLOWED:
            return "Suffix not allowed";
        case COMMAND_PROTECTED:
            return "Command protected";
        case INIT_IGNORED:
            return "Init ignored";
        case SETTINGS_CONFLICT:
            return "Settings conflict";
        case DATA_OUT_OF_RANGE:
            return "Data out of range";
        case TOO_MUCH_DATA:
            return "Too much data";
        case ILLEGAL_PARAMETER_VALUE:
            return "Illegal parameter value";
        case DATA_STALE:
            return "Data corrupt or stale";
        case HARDWARE_ERROR:
            return "Hardware error";
        case HARDWARE_MISSING:
            return "Hardware missing";
        case MASS_STORAGE_ERROR:
            return "Mass storage error";
        case QUEUE_OVERFLOW:
            return "Queue overflow";
        case QUERY_INTERRUPTED:
            return "Query INTERRUPTED";
        // Any number not listed above, for example a positive one, gets this text.
        default:
            return "Error";
    }
}

std::string ErrorEntry(const ScpiError& error) {
    std::string text = ErrorText(error.code);
    // The ";" appears only with a detail. {-222, "x"} gives -222,"Data out of range;x", and with
    // an empty detail it gives -222,"Data out of range".
    if (!error.detail.empty()) text += ";" + error.detail;
    return std::to_string(error.code) + "," + StringAnswer(text);
}

}  // namespace server
