/*
 * Turns parsed parameters into values and values into answer text. The readers check the
 * parameter's kind and its suffix, and scale the number to hertz or seconds. They return the SCPI
 * error to queue, or leave the output untouched when they refuse. NumberAnswer writes whole
 * numbers as plain integers and other values with std::to_chars, which does not depend on the
 * locale. StringAnswer quotes text so that it fits on one answer line.
 */
#include "server/scpi/scpi_values.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace server {

namespace {

ScpiError NotANumber(const Parameter& param) {
    if (param.kind == Parameter::Kind::String) {
        return {DATA_TYPE_ERROR, "a string where a number belongs"};
    }
    return {DATA_TYPE_ERROR, "\"" + param.text + "\" where a number belongs"};
}

}  // namespace

// The parser has already upper-cased the word, so it is compared with both forms exactly. For
// "MINimum" the short form is "MIN" and the long form "MINIMUM", and digits go into both. A form
// between the two, such as "MINI", does not match.
bool IsWord(const Parameter& param, const char* word) {
    if (param.kind != Parameter::Kind::Word) return false;
    std::string shortForm, longForm;
    for (const char* c = word; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (std::isupper(byte) || std::isdigit(byte)) shortForm += *c;
        longForm += static_cast<char>(std::toupper(byte));
    }
    return param.text == shortForm || param.text == longForm;
}

ScpiError ReadHertz(const Parameter& param, double& hertz) {
    if (param.kind != Parameter::Kind::Number) return NotANumber(param);
    double scale = 0.0;
    // A scale left at 0 marks a suffix that is not a frequency unit. MHZ and MAHZ both mean mega,
    // so 1.5 MHZ gives 1500000 Hz.
    if (param.suffix.empty() || param.suffix == "HZ") scale = 1.0;
    if (param.suffix == "KHZ") scale = 1e3;
    if (param.suffix == "MHZ" || param.suffix == "MAHZ") scale = 1e6;
    if (param.suffix == "GHZ") scale = 1e9;
    if (scale == 0.0) {
        return {INVALID_SUFFIX,
                "\"" + param.suffix + "\" is no frequency unit (HZ, KHZ, MHZ, GHZ)"};
    }
    hertz = param.number * scale;
    return {};
}

ScpiError ReadSeconds(const Parameter& param, double& seconds) {
    if (param.kind != Parameter::Kind::Number) return NotANumber(param);
    double scale = 0.0;
    if (param.suffix.empty() || param.suffix == "S") scale = 1.0;
    // 250 MS gives 0.25 s.
    if (param.suffix == "MS") scale = 1e-3;
    if (scale == 0.0) return {INVALID_SUFFIX, "\"" + param.suffix + "\" is no time unit (S, MS)"};
    seconds = param.number * scale;
    return {};
}

ScpiError ReadInteger(const Parameter& param, double& value) {
    if (param.kind != Parameter::Kind::Number) return NotANumber(param);
    if (!param.suffix.empty()) return {SUFFIX_NOT_ALLOWED, "\"" + param.suffix + "\""};
    // std::round sends halves away from zero, so 2.5 gives 3 and -2.5 gives -3. No range is
    // checked here.
    value = std::round(param.number);
    return {};
}

std::string NumberAnswer(double value) {
    // A whole value below 1e15 in size fits a long long and is written with no point: 123450000.0
    // gives "123450000".
    if (std::isfinite(value) && value == std::round(value) && std::fabs(value) < 1e15) {
        return std::to_string(static_cast<long long>(value));
    }
    char text[512];
    // Between 1e-4 and 1e15 the shortest digits are written in fixed form, so 0.5 gives "0.5".
    // Outside that range, std::to_chars picks the shorter of fixed and scientific, so 1e-5 gives
    // "1e-05" and infinity gives "inf".
    const bool plain = std::fabs(value) >= 1e-4 && std::fabs(value) < 1e15;
    const auto result =
        plain ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
              : std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string StringAnswer(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        // A line break becomes a space and a quote is doubled, so He said "hi" comes out as "He
        // said ""hi""".
        if (c == '\n' || c == '\r') {
            quoted += ' ';
            continue;
        }
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace server
