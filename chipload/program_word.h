#pragma once

#include <array>
#include <cstdint>

// The ICS307-2's 24-bit program word: 00111, the output-divide select code
// S2..S0, the VCO divider word V8..V0 and the reference divider word R6..R0,
// most significant bit first.

namespace chipload {

// CLK1 = VCO / 2 and CLK2 = VCO / 4.
inline constexpr int OUTPUT_SELECT = 1;

struct ProgramWord {
    std::array<std::uint8_t, 3> bytes{};  // in sending order

    friend bool operator==(const ProgramWord&, const ProgramWord&) = default;
};

// select 0..7, vdw 10..511, rdw 2..60.
ProgramWord BuildProgramWord(int select, int vdw, int rdw);

}  // namespace chipload
