/*
 * Drives the chip's three lines through LineControl. OpenAndLoad opens the port only when it is
 * not already open, and LoadProgramWord holds DTR low around three calls of ClockOutByte. The
 * first line change that fails ends the whole sequence at once with its result.
 */
#include "chipload/load_sequence.h"

#include <string>

namespace chipload {

using lineio::LINE_OFF;
using lineio::LINE_ON;
using lineio::LineResult;

LineResult ClockOutByte(lineio::LineControl& lines, std::uint8_t value) {
    // Each byte takes 18 pauses, which is PAUSES_PER_BYTE: this one, two per bit for eight bits,
    // and the one before TXD drops.
    lines.DELAY(PAUSE_LENGTH);
    for (unsigned mask = 0x80; mask != 0; mask >>= 1) {
        // The data bit is set while the clock is low and stands a whole pause
        // before the rising edge shifts it in.
        if (LineResult r = lines.RTS(LINE_OFF); !r) return r;
        if (LineResult r = lines.TXD((value & mask) != 0 ? LINE_ON : LINE_OFF); !r) return r;
        lines.DELAY(PAUSE_LENGTH);
        if (LineResult r = lines.RTS(LINE_ON); !r) return r;
        lines.DELAY(PAUSE_LENGTH);
    }
    lines.DELAY(PAUSE_LENGTH);
    return lines.TXD(LINE_OFF);
}

LineResult OpenAndLoad(lineio::LineControl& lines, const std::string& portName,
                       const ProgramWord& word) {
    if (!lines.isOpen()) {
        LineResult opened = lines.OPENCOM(portName);
        // Runs whether or not the open succeeded, before an open failure is returned.
        lines.TIMEINIT();
        if (!opened) return opened;
    }
    return LoadProgramWord(lines, word);
}

LineResult LoadProgramWord(lineio::LineControl& lines, const ProgramWord& word) {
    const auto notLoaded = [](const LineResult& cause) {
        return cause.withReason("The program word was not loaded: " + cause.reason());
    };
    if (LineResult r = lines.DTR(LINE_OFF); !r) return notLoaded(r);
    for (std::uint8_t byte : word.bytes) {
        if (LineResult r = ClockOutByte(lines, byte); !r) return notLoaded(r);
    }
    if (LineResult r = lines.DTR(LINE_ON); !r) return notLoaded(r);
    // Three bytes of 18 pauses plus this one make the 55 of PAUSES_PER_LOAD.
    lines.DELAY(PAUSE_LENGTH);
    return LineResult::Success();
}

}  // namespace chipload
