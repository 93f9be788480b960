#include "chipload/program_word.h"

namespace chipload {

ProgramWord BuildProgramWord(int select, int vdw, int rdw) {
    ProgramWord word;
    word.bytes[0] = static_cast<std::uint8_t>(56 + (select & 0x07));
    word.bytes[1] = static_cast<std::uint8_t>((vdw >> 1) & 0xFF);
    // V0 rides in the top bit of the last byte, above the 7-bit RDW.
    word.bytes[2] = static_cast<std::uint8_t>(((vdw & 1) << 7) | (rdw & 0x7F));
    return word;
}

}  // namespace chipload
