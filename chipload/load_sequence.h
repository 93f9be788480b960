#pragma once

#include <cstdint>
#include <string>

#include "chipload/program_word.h"
#include "lineio/line_control.h"

// Clocks the program word into the chip: RTS is the serial clock, TXD the
// data and DTR the strobe. The chip shifts data in on each rising clock edge
// while the strobe is low and takes the word over when the strobe rises.

namespace chipload {

// Milliseconds; every pause of the sequence has this length.
inline constexpr double PAUSE_LENGTH = 0.1;

inline constexpr int PAUSES_PER_BYTE = 18;
inline constexpr int PAUSES_PER_LOAD = 3 * PAUSES_PER_BYTE + 1;

// One byte, most significant bit first. Leaves RTS high and TXD low. Stops at
// the first line change that fails and returns its reason.
lineio::LineResult ClockOutByte(lineio::LineControl& lines, std::uint8_t value);

// The three bytes inside one low period of DTR. Stops at the first line change
// that fails; the failure then says that the word was not loaded, and why.
lineio::LineResult LoadProgramWord(lineio::LineControl& lines, const ProgramWord& word);

// Opens the port first when none is open (and prepares the time base), then
// loads the word; a port that will not open is the failure.
lineio::LineResult OpenAndLoad(lineio::LineControl& lines, const std::string& portName,
                               const ProgramWord& word);

}  // namespace chipload
