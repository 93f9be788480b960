#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How the window turns numbers into text and text into numbers. None of it
// follows the process's locale: the chip's frequencies read the same with a
// German or a French desktop, and Qt adopts the environment's locale for the
// C library at start-up, so printf-style conversions are never used here.

namespace core {

// One space where a minus sign would stand, then at most 15 significant
// digits with '.' as the separator; whole numbers get no point and no
// fraction, and fractions lose their trailing zeros: 57 gives " 57",
// 61724.1 gives " 61724.1". Magnitudes of 1e15 and more, or below 1e-4, are
// written with an exponent ("1e+15"); the window never shows such values.
std::string NumberText(double x);

// Reads the longest leading decimal number of the text after removing every
// blank, tab and line feed, wherever it stands: an optional sign, digits, an
// optional '.' with fraction digits (".5" and "5." count), and an optional
// exponent ("e" or "E", optional sign, digits). Whatever follows is ignored,
// and a text that does not start with a number reads as 0.
//
// A number too large for a double reads as infinity with its sign; one too
// small to be told apart from zero reads as 0. Any byte sequence is accepted.
double ParseLeadingNumber(std::string_view text);

// What follows the number that ParseLeadingNumber reads, blanks removed, such
// as a unit: "ms" for "500 ms", "" for "1e3", "e" for "2e" (an 'e' without
// digits is no exponent), and the whole text when it starts with no number.
std::string TextAfterLeadingNumber(std::string_view text);

// The nearest integer, halfway cases going to the even neighbour (10000.5
// gives 10000, 10001.5 gives 10002), when it fits a 16-bit signed integer;
// no value for NaN, infinities and results outside -32768..32767.
std::optional<std::int16_t> RoundToInteger(double q);

}  // namespace core
