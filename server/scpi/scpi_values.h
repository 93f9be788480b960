#pragma once

#include <string>

#include "server/scpi/scpi_error.h"
#include "server/scpi/scpi_message.h"

// Reading the parameters the instrument takes, and writing its answers, in
// the units SCPI uses: hertz and seconds. Numbers are written the same way
// whatever the locale.

namespace server {

// Whether the parameter is the word, in its short form (the capitals) or
// long form, any case: IsWord(p, "MINimum") for MIN and MINIMUM.
bool IsWord(const Parameter& param, const char* word);

// A frequency in hertz: a number with no suffix (hertz) or HZ, KHZ, MHZ
// (mega, as SCPI reads it for hertz) or GHZ.
ScpiError ReadHertz(const Parameter& param, double& hertz);

// A time in seconds: no suffix, S or MS.
ScpiError ReadSeconds(const Parameter& param, double& seconds);

// A whole number with no suffix, rounded as IEEE 488.2 asks.
ScpiError ReadInteger(const Parameter& param, double& value);

// The shortest text that reads back as the same double, without an exponent
// where one is not needed: "123450000", "0.5", "246896551.72413793".
std::string NumberAnswer(double value);

// String response data: the text in double quotes, quotes inside doubled,
// and a line break turned into a space so the answer stays one line.
std::string StringAnswer(const std::string& text);

// SCPI's "not a number", for a value that is not there yet.
inline constexpr char NOT_A_NUMBER[] = "9.91E+37";

}  // namespace server
